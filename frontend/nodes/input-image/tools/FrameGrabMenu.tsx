// The video node's frame grab menu: the first and last frame, or the frame the player shows, each
// becoming a new picture node to the right of the video.
import { createNode } from "../../../canvas/nodeFactory";
import type { NodeRecord } from "../../../common/records";
import { useEditorStore, useFrameServices } from "../../../editor/context";
import { captureVideoFrame, firstLastTimes, frameNodeBoxes, getPlayableVideoUrl, readVideoDuration } from "../../../media/videoFrames";
import type { FrameGrabMenuProps } from "./toolProps";

const TAG = "[InputImageNode]";
const CAPTURE = { preserveOriginal: true, quality: 0.95 } as const;

/** The source the player plays (already resolved), else the node's own content. */
function videoSource(node: NodeRecord, video: HTMLVideoElement | null): string {
  return video?.currentSrc || video?.getAttribute("src") || node.content || "";
}

export default function FrameGrabMenu({ node, videoElement, onBusyChange, onClose }: FrameGrabMenuProps) {
  const store = useEditorStore();
  const services = useFrameServices();

  const addFrames = (frames: string[], names: string[]) => {
    const generateId = services?.generateId;
    if (!generateId) throw new Error("no id source for the new nodes");
    const s = store.getState();
    const boxes = frameNodeBoxes(node, frames.length);
    const made = frames.map((frame, i) => {
      const box = boxes[i]!;
      const n = createNode(generateId(), "input-image", box.x, box.y, names[i], { mediaType: "image" }, s.nodes);
      return { ...n, content: frame, width: box.width, height: box.height };
    });
    s.setNodes((list) => [...list, ...made]);
    if (made[0]) s.setSelectedNodeId(made[0].id);
  };

  const grab = async (what: "firstLast" | "current") => {
    onClose();
    onBusyChange(true);
    let playable: Awaited<ReturnType<typeof getPlayableVideoUrl>> | null = null;
    try {
      playable = await getPlayableVideoUrl(videoSource(node, videoElement));
      const url = playable.url;
      if (!url) throw new Error("the node has no video");
      if (what === "firstLast") {
        const times = firstLastTimes(await readVideoDuration(url));
        const frames = await Promise.all(times.map((t) => captureVideoFrame(url, t, CAPTURE)));
        addFrames(frames, ["首帧", "尾帧"]);
      } else {
        const t = videoElement?.currentTime;
        addFrames([await captureVideoFrame(url, t !== undefined && Number.isFinite(t) ? t : 0, CAPTURE)], ["当前帧"]);
      }
    } catch (e) {
      const label = what === "firstLast" ? "提取视频首尾帧失败" : "提取视频当前帧失败";
      console.error(`${TAG} ${label}:`, e);
    } finally {
      playable?.release?.();
      onBusyChange(false);
    }
  };

  const item = "block w-full whitespace-nowrap px-3 py-1.5 text-left text-xs hover:bg-blue-500/20";
  return (
    <div role="menu" className="min-w-[120px] overflow-hidden rounded-lg border border-gray-500/30 bg-white py-1 text-gray-800 shadow-lg dark:bg-gray-800 dark:text-gray-100" onMouseDown={(e) => e.stopPropagation()}>
      <button type="button" role="menuitem" className={item} onClick={() => void grab("firstLast")}>
        提取首尾帧
      </button>
      <button type="button" role="menuitem" className={item} onClick={() => void grab("current")}>
        提取当前帧
      </button>
    </div>
  );
}
