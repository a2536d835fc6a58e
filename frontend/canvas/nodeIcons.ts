// The lucide icon of each node type, shared by menus, node headers and the quick-connect dial.
import {
  Aperture, BookOpen, Palette, Bot, Brush, Camera, Clapperboard, Columns2, Eye, FileText, Film, Image, ImageUpscale, Mountain, Music,
  PanelsTopLeft, Pencil, Save, ScanSearch, Scissors, Sparkles, Table, UserPlus, Users, Video, Workflow, type LucideIcon,
} from "lucide-react";

const ICONS: Readonly<Record<string, LucideIcon>> = {
  "input-image": Image,
  "text-node": FileText,
  "novel-input": BookOpen,
  "video-input": Video,
  "video-analyze": Scissors,
  "storyboard-node": PanelsTopLeft,
  "gen-image": Palette,
  "gen-video": Film,
  "motion-control": Film,
  "gen-music": Music,
  "image-compare": Columns2,
  preview: Eye,
  "local-save": Save,
  "extract-characters-scenes": ScanSearch,
  "character-description": Users,
  "scene-description": Mountain,
  "create-character": UserPlus,
  "create-scene": Mountain,
  "generate-character-video": Clapperboard,
  "generate-scene-video": Clapperboard,
  "generate-character-image": Sparkles,
  "generate-scene-image": Sparkles,
  "camera-movement": Camera,
  "professional-camera": Aperture,
  "custom-agent": Bot,
  "canvas-node": Brush,
  "rh-app": Image,
  "rh-comfy": Image,
  "jimeng-super-resolution": ImageUpscale,
  "table-editor-node": Table,
  "storyboard-chart-node": PanelsTopLeft,
  "doodle-canvas": Pencil,
  "inpaint-crop": Scissors,
  "inpaint-stitch": Scissors,
};

export function nodeTypeIcon(type: string): LucideIcon {
  return ICONS[type] ?? Workflow;
}
