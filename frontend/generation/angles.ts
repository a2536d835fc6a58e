// Camera-angle text for the prompt and the redraw strength of an angle change.
import type { AngleMetadata } from "./runTypes";

export interface MultiAngleConfig {
  rotation: number;
  tilt: number;
  scale: number;
  isActive?: boolean;
  sceneMode?: "character" | "architecture" | string;
  [extra: string]: unknown;
}

export interface AnglePromptResult {
  augmentedPrompt: string;
  angleMetadata: Pick<AngleMetadata, "rotation" | "tilt" | "scale"> | null;
  needsControlNetReduction?: boolean;
}

export interface AngleLayers {
  cameraLayer: string;
  subjectLayer: string;
  spaceLayer: string;
  fullPrompt: string;
}

interface LayerTexts {
  camera: string;
  subject: string;
  space: string;
}

/** A band holds every value up to and including `upTo`; bands are tried in order. */
interface Band<T> {
  upTo: number;
  texts: T;
}

const FRONT: LayerTexts = {
  camera: "front-facing camera, head-on shot, camera directly in front of subject",
  subject: "subject facing camera, symmetrical view, both eyes visible, centered composition",
  space: "1-point perspective, background parallel to camera plane, symmetrical depth, walls/environment receding evenly on both sides, centered vanishing point",
};

// On the mirrored rotation; 346 and above wraps round to the front (see rotationTexts).
const ROTATION_BANDS: readonly Band<LayerTexts>[] = [
  { upTo: 15, texts: FRONT },
  {
    upTo: 30,
    texts: {
      camera: "camera slightly right of center, subtle off-axis angle, near-frontal shot",
      subject: "slight rightward turn relative to camera, face mostly visible, left ear beginning to hide, subtle asymmetry",
      space: "background starting to angle, left side of environment receding slightly deeper, gentle perspective shift, vanishing point drifting right of center",
    },
  },
  {
    upTo: 60,
    texts: {
      camera: "camera at right front three-quarter position, classic 45-degree orbit, diagonal viewpoint",
      subject: "three-quarter view, classic portrait angle, far eye partially occluded by nose bridge, near cheekbone prominent, one ear hidden",
      space: "2-point perspective, left background wall receding sharply into depth, right background wall angling toward camera, strong diagonal leading lines, vanishing point shifted far right, corner of room or environment visible",
    },
  },
  {
    upTo: 85,
    texts: {
      camera: "camera approaching right side, strong lateral orbit, near-profile viewpoint",
      subject: "near profile, nose tip extending past cheek contour, far eye barely visible, strong facial depth, ear becoming prominent",
      space: "deep perspective tunnel effect, environment stretching into distance ahead of subject, strong depth of field, foreground-background separation dramatic, leading lines converging to single distant vanishing point on left",
    },
  },
  {
    upTo: 95,
    texts: {
      camera: "camera at exact right side, 90-degree lateral position, pure profile shot",
      subject: "perfect side profile, single eye visible, nose silhouette sharp, ear centered in frame, jawline to chin contour clean",
      space: "maximum depth perspective, environment extends infinitely in front of and behind subject, foreground and background layers clearly separated, strong atmospheric perspective, parallel lines of environment converge to distant vanishing point",
    },
  },
  {
    upTo: 120,
    texts: {
      camera: "camera behind and to the right, rear three-quarter orbit, over-the-shoulder angle",
      subject: "back of head and right ear visible, jawline edge barely showing, shoulder and upper back prominent, hair/back detail focus",
      space: "camera now sees what is in front of subject, environment ahead of subject becoming visible, over-the-shoulder depth, foreground is subject's back, background is subject's forward view, reversed spatial relationship",
    },
  },
  {
    upTo: 160,
    texts: {
      camera: "camera behind subject angled from right, strong rear orbit, following angle",
      subject: "mostly back view, spine line off-center, right shoulder closer to camera, back of head dominant, no facial features visible",
      space: "full forward environment visible past subject, subject silhouetted against their own view, third-person game perspective, depth extends ahead into scene, ground plane and distant background both visible",
    },
  },
  {
    upTo: 195,
    texts: {
      camera: "camera directly behind subject, 180-degree rear position, following shot",
      subject: "full back view, symmetrical shoulders, spine centered, back of head centered, no face visible, dorsal view",
      space: "entire forward scene visible, subject looking into the depth of environment, 1-point perspective from behind, centered vanishing point ahead, road/path/corridor stretching forward, immersive third-person depth",
    },
  },
  {
    upTo: 240,
    texts: {
      camera: "camera behind subject angled from left, rear orbit mirrored, following angle from left",
      subject: "mostly back view, left shoulder closer to camera, spine line off-center left, back of head dominant, no facial features",
      space: "forward environment visible past subject from left bias, depth extends ahead, left side of forward scene more visible, asymmetric third-person view",
    },
  },
  {
    upTo: 265,
    texts: {
      camera: "camera at exact left side, 270-degree orbit, left profile shot",
      subject: "perfect left side profile, right eye visible, left ear centered, nose silhouette from left, mirrored profile composition",
      space: "maximum depth perspective mirrored, environment extends in front of and behind subject, vanishing point on right side, parallel environment lines converge to distant right",
    },
  },
  {
    upTo: 300,
    texts: {
      camera: "camera at left front three-quarter position, classic 45-degree orbit from left, diagonal viewpoint mirrored",
      subject: "three-quarter view from left, right ear hidden, left cheekbone prominent, classic portrait angle mirrored",
      space: "2-point perspective mirrored, right background wall receding into depth, left background wall angling toward camera, vanishing point shifted far left, corner of environment visible from left",
    },
  },
  {
    upTo: Infinity,
    texts: {
      camera: "camera slightly left of center, subtle off-axis from left, near-frontal shot",
      subject: "slight leftward turn relative to camera, face mostly visible, right ear beginning to hide, subtle asymmetry from left",
      space: "background starting to angle from left, right side of environment receding slightly deeper, vanishing point drifting left of center",
    },
  },
];

const TILT_BANDS: readonly Band<LayerTexts>[] = [
  {
    upTo: -60,
    texts: {
      camera: "extreme low angle, worm's eye view, camera on ground pointing straight up",
      subject: "subject towering above, chin and underside visible, dramatic foreshortening, legs massive if full body",
      space: "no ground visible, sky or ceiling fills background, vertical lines converging upward to overhead vanishing point, 3-point perspective with upward convergence, buildings/walls/trees stretching toward sky, no horizon line",
    },
  },
  {
    upTo: -30,
    texts: {
      camera: "low angle shot, hero angle, camera below subject eye level, looking up",
      subject: "subject appears tall and powerful, chin slightly prominent, body elongated upward, imposing presence",
      space: "low horizon line at bottom 20% of frame, sky or ceiling occupies upper 60% of frame, vertical lines slightly converging upward, buildings/walls appear to lean back, ground plane compressed to thin strip at bottom",
    },
  },
  {
    upTo: -10,
    texts: {
      camera: "slight low angle, camera just below eye level, subtle upward gaze",
      subject: "flattering upward perspective, jawline defined, subtle power dynamic, natural and confident",
      space: "horizon line slightly below center at 40% height, slightly more sky/ceiling than ground visible, vertical lines nearly parallel with minimal upward convergence, natural street-level spatial feel",
    },
  },
  {
    upTo: 9,
    texts: {
      camera: "eye level shot, camera at subject eye height, neutral horizontal angle",
      subject: "natural proportions, no perspective distortion, neutral and balanced view",
      space: "horizon line at exact center of frame, equal sky and ground distribution, vertical lines perfectly parallel, horizontal lines converge to center vanishing point, natural human-eye spatial relationship",
    },
  },
  {
    upTo: 29,
    texts: {
      camera: "slight high angle, camera just above eye level, gentle downward look",
      subject: "forehead slightly more visible, approachable and intimate, subject appears slightly smaller",
      space: "horizon line slightly above center at 60% height, more ground/floor visible than sky, ground texture becoming readable, floor pattern or surface detail emerging, vertical lines nearly parallel with minimal downward convergence",
    },
  },
  {
    upTo: 59,
    texts: {
      camera: "high angle shot, camera significantly above subject, looking down at scene",
      subject: "top of head/object visible, body foreshortened downward, shoulders/top surface prominent",
      space: "high horizon line at top 20% of frame, ground plane dominates 70% of frame, floor texture fully visible, ground shadows clearly cast, objects on ground visible, minimal sky, vertical lines converging downward",
    },
  },
  {
    upTo: 80,
    texts: {
      camera: "steep overhead angle, drone shot, camera far above looking almost straight down",
      subject: "top of head/roof dominant, extreme vertical foreshortening, body compressed to near-flat shape",
      space: "ground plane fills 90% of frame, horizon nearly gone, floor layout fully readable, shadows directly below objects, spatial layout like a map beginning to form, architectural footprints visible, paths and roads readable as lines",
    },
  },
  {
    upTo: Infinity,
    texts: {
      camera: "top-down view, bird's eye view, camera directly above pointing straight down, 90-degree vertical",
      subject: "only top surface visible, flat silhouette, no side surfaces, plan view of subject",
      space: "no horizon line, no sky, entire frame is ground plane, pure floor/ground layout, map view, flat lay composition, all shadows directly beneath objects, no perspective convergence, orthographic spatial feel, architectural plan perspective",
    },
  },
];

const SCALE_BANDS: readonly Band<LayerTexts>[] = [
  {
    upTo: 0.7,
    texts: {
      camera: "wide angle lens, 24mm equivalent, camera far from subject, establishing shot",
      subject: "subject small in frame occupying less than 30% of image, full body with space around, environmental portrait",
      space: "vast environment visible, expanded spatial feel, wide field of view, slight barrel distortion at edges, room/landscape feels larger than reality, extensive background detail, multiple depth layers visible",
    },
  },
  {
    upTo: 0.95,
    texts: {
      camera: "standard wide shot, 35mm equivalent, full body framing",
      subject: "full body visible head to toe, subject occupies 40-60% of frame height, complete form readable",
      space: "natural spatial proportions, moderate environment context, background readable but not dominant, 2-3 depth layers, standard room/scene feel",
    },
  },
  {
    upTo: 1.2,
    texts: {
      camera: "medium shot, 50mm equivalent, natural field of view, waist-up or knee-up framing",
      subject: "upper body focus, waist or knees up, facial expression readable, gesture visible",
      space: "background present but secondary, natural depth of field, environment provides context without dominating, realistic human-eye spatial compression",
    },
  },
  {
    upTo: 1.5,
    texts: {
      camera: "medium close-up, 85mm equivalent, portrait lens, head and shoulders framing",
      subject: "head and shoulders dominant, facial detail clear, skin texture visible, expression is focal point",
      space: "background softening, shallow depth of field beginning, environment becomes abstract color and shape, spatial compression increasing, background elements appear closer together",
    },
  },
  {
    upTo: Infinity,
    texts: {
      camera: "close-up shot, 100mm equivalent, tight framing, face or detail filling frame",
      subject: "face filling frame or specific detail dominant, pores and fine texture visible, intimate and immersive",
      space: "background fully blurred into bokeh, no environmental detail readable, extreme shallow depth of field, compressed spatial layers merge into soft color wash, only subject plane in focus",
    },
  },
];

const ARCHITECTURE_ROTATIONS: ReadonlyArray<{ holds: (r: number) => boolean; text: string }> = [
  {
    holds: (r) => r >= 30 && r <= 150,
    text: "(Two-point perspective:1.4), dramatically shifting the vanishing point to the far diagonal corner, re-modeling the interior structure from a corner view, architectural wide-angle lens",
  },
  {
    holds: (r) => r > 150 && r < 210,
    text: "(Complete 180-degree spatial flip:1.4), rotating the architectural perspective to reveal the opposite wall, dramatic rear view reconstruction",
  },
  {
    holds: (r) => r >= 210 && r <= 330,
    text: "(Two-point perspective:1.4), dramatically shifting the vanishing point to the opposite far diagonal corner, re-modeling the interior from alternate corner view, architectural wide-angle lens",
  },
  { holds: (r) => r > 15 && r < 30, text: "(Slightly angled perspective:1.2), subtle shift in vanishing point, revealing more depth" },
  { holds: (r) => r > 330 && r < 345, text: "(Slightly angled perspective:1.2), subtle shift in vanishing point from opposite side, revealing more depth" },
  { holds: () => true, text: "(One-point perspective:1.2), frontal architectural view, centered vanishing point" },
];

const ARCHITECTURE_TILTS: ReadonlyArray<{ holds: (t: number) => boolean; text: string }> = [
  { holds: (t) => t > 20, text: "(Aerial architectural drone view:1.4), looking down at the spatial layout and furniture arrangement, high-angle interior visualization" },
  { holds: (t) => t < -20, text: "(Dramatic low-angle architectural shot:1.3), looking up at the ceiling and vertical lines to emphasize height, heroic structural perspective" },
  { holds: (t) => t > 5, text: "slightly elevated camera position, gentle downward angle on the interior layout" },
  { holds: (t) => t < -5, text: "slightly lowered camera position, gentle upward angle emphasizing ceiling height" },
];

const ARCHITECTURE_SCALES: ReadonlyArray<{ holds: (s: number) => boolean; text: string }> = [
  { holds: (s) => s > 1.3, text: "(Architectural detail close-up:1.2), zooming in on textures and material finishes" },
  { holds: (s) => s < 0.7, text: "(Ultra-wide 14mm lens:1.3), extreme interior perspective, expanding the sense of space" },
  { holds: (s) => s > 1.1, text: "medium architectural framing, focusing on key spatial elements" },
  { holds: (s) => s < 0.9, text: "wider architectural framing, revealing more spatial context" },
];

const CHARACTER_LEAD = "(Professional re-shot:1.3), ";
const CHARACTER_TAIL = ", strictly maintaining the character and environment from the reference image, consistent lighting and style";
const ARCHITECTURE_LEAD = "(Complete spatial reconstruction:1.3), ";
const ARCHITECTURE_TAIL = ", maintaining the aesthetic and materials of the reference image, professional architectural photography, 8k resolution";

const INACTIVE: AnglePromptResult = { augmentedPrompt: "", angleMetadata: null };

function pickBand(bands: readonly Band<LayerTexts>[], value: number): LayerTexts {
  const last = bands[bands.length - 1] as Band<LayerTexts>;
  return (bands.find((b) => value <= b.upTo) ?? last).texts;
}

function rotationTexts(mirrored: number): LayerTexts {
  return mirrored >= 346 ? FRONT : pickBand(ROTATION_BANDS, mirrored);
}

const numberOr = (value: unknown, fallback: number): number => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

/** The stored angle; a field a stored file lacks counts as the neutral value. */
function storedAngle(config: MultiAngleConfig): Pick<AngleMetadata, "rotation" | "tilt" | "scale"> {
  return { rotation: numberOr(config.rotation, 0), tilt: numberOr(config.tilt, 0), scale: numberOr(config.scale, 1) };
}

export function mirrorAngleRotation(rotation: number): number {
  return (360 - (((rotation % 360) + 360) % 360)) % 360;
}

export function buildAngleLayers(rotation: number, tilt: number, scale: number): AngleLayers {
  const axes = [rotationTexts(rotation), pickBand(TILT_BANDS, tilt), pickBand(SCALE_BANDS, scale)];
  const cameraLayer = axes.map((a) => a.camera).join(", ");
  const subjectLayer = axes.map((a) => a.subject).join(", ");
  const spaceLayer = axes.map((a) => a.space).join(", ");
  return { cameraLayer, subjectLayer, spaceLayer, fullPrompt: `${cameraLayer}, ${subjectLayer}, ${spaceLayer}` };
}

export function buildCharacterAnglePrompt(config?: MultiAngleConfig | null): AnglePromptResult {
  if (!config?.isActive) return INACTIVE;
  const angle = storedAngle(config);
  const layers = buildAngleLayers(mirrorAngleRotation(angle.rotation), angle.tilt, angle.scale);
  return { augmentedPrompt: CHARACTER_LEAD + layers.fullPrompt + CHARACTER_TAIL, angleMetadata: angle };
}

export function buildArchitectureAnglePrompt(config?: MultiAngleConfig | null): AnglePromptResult {
  if (!config?.isActive) return INACTIVE;
  const angle = storedAngle(config);
  const mirrored = mirrorAngleRotation(angle.rotation);
  const texts = [
    ARCHITECTURE_ROTATIONS.find((e) => e.holds(mirrored))?.text,
    ARCHITECTURE_TILTS.find((e) => e.holds(angle.tilt))?.text,
    ARCHITECTURE_SCALES.find((e) => e.holds(angle.scale))?.text,
  ].filter((t): t is string => t !== undefined);
  return {
    augmentedPrompt: ARCHITECTURE_LEAD + texts.join(", ") + ARCHITECTURE_TAIL,
    angleMetadata: angle,
    needsControlNetReduction: Math.abs(angle.rotation) > 15 && Math.abs(angle.rotation - 360) > 15,
  };
}

/** `random` is injectable for tests; Math.random otherwise. */
export function getAngleDenoisingStrength(sceneMode: string | undefined, base: number, random: () => number = Math.random): number {
  return sceneMode === "architecture" ? Math.max(base, 0.8 + random() * 0.05) : base;
}
