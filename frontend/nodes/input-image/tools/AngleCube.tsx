// A CSS cube of six faces, used by the dial and both previews (no WebGL: plain 3D transforms).
import type { ReactNode } from "react";

export type CubeFaces = Readonly<Record<"front" | "back" | "right" | "left" | "top" | "bottom", ReactNode>>;

const FACE_TURN: Readonly<Record<keyof CubeFaces, string>> = {
  front: "rotateY(0deg)",
  back: "rotateY(180deg)",
  right: "rotateY(90deg)",
  left: "rotateY(-90deg)",
  top: "rotateX(90deg)",
  bottom: "rotateX(-90deg)",
};

export function AngleCube({ size, transform, faces, faceClass }: { size: number; transform: string; faces: CubeFaces; faceClass: string }) {
  return (
    <div className="relative" style={{ width: size, height: size, transformStyle: "preserve-3d", transform, transition: "transform 120ms ease-out" }}>
      {(Object.keys(FACE_TURN) as (keyof CubeFaces)[]).map((face) => (
        <div
          key={face}
          data-cube-face={face}
          className={`absolute inset-0 flex items-center justify-center overflow-hidden border ${faceClass}`}
          style={{ transform: `${FACE_TURN[face]} translateZ(${size / 2}px)`, backfaceVisibility: "hidden" }}
        >
          {faces[face]}
        </div>
      ))}
    </div>
  );
}
