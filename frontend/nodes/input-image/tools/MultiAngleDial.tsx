// The toolbar's multi-angle button face: a small cube turned to the node's camera angle.
import { Box } from "lucide-react";
import { useEffect, useState } from "react";
import { AngleCube } from "./AngleCube";
import { dialTransform, readMultiAngle } from "./multiAngle";
import type { MultiAngleDialProps } from "./toolProps";

export interface AngleDialProps {
  rotation: number;
  tilt: number;
  isVisible: boolean;
  isDark: boolean;
  onClick?(): void;
}

const DIAL = 28;

export function AngleDial({ rotation, tilt, isVisible, isDark, onClick }: AngleDialProps) {
  // Off-screen nodes keep their last turn; the cube catches up when it shows again.
  const [turn, setTurn] = useState(() => dialTransform(rotation, tilt));
  useEffect(() => {
    if (isVisible) setTurn(dialTransform(rotation, tilt));
  }, [rotation, tilt, isVisible]);
  if (!isVisible) return null;
  const face = isDark ? "border-sky-400/60 bg-zinc-800/80" : "border-sky-500/60 bg-white/80";
  const blank = <span />;
  return (
    <span
      className="block opacity-80 transition-opacity hover:opacity-100"
      style={{ perspective: 200, width: DIAL * 0.6, height: DIAL * 0.6 }}
      data-testid="angle-dial"
      onClick={onClick}
    >
      <span className="block" style={{ transform: "scale(0.6)", transformOrigin: "top left", width: DIAL, height: DIAL }}>
        <AngleCube
          size={DIAL}
          transform={turn}
          faceClass={face}
          faces={{ front: <Box className="h-3.5 w-3.5" />, back: blank, right: blank, left: blank, top: blank, bottom: blank }}
        />
      </span>
    </span>
  );
}

export default function MultiAngleDial({ config, isInViewport, isDark = false }: MultiAngleDialProps) {
  const { rotation, tilt } = readMultiAngle(config);
  return <AngleDial rotation={rotation} tilt={tilt} isVisible={isInViewport} isDark={isDark} />;
}
