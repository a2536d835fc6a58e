// The professional camera's preset tables and the prompt and label built from a choice of them.
// The file names are the ones the static pictures carry under "/cinema/", odd blanks included.

export interface CinemaConfig {
  cameraId: string | null;
  lensId: string | null;
  focalLengthId: string | null;
  apertureId: string | null;
}

export interface CinemaPreset {
  id: string;
  name: string;
  prompt: string;
}

export interface CinemaCamera extends CinemaPreset {
  image: string;
}

export interface CinemaLens extends CinemaPreset {
  image: string;
  characteristics: string;
}

export interface CinemaFocalLength extends CinemaPreset {
  value: number;
}

export interface CinemaAperture extends CinemaPreset {
  value: string;
  image: string;
}

export const EMPTY_CINEMA_CONFIG: CinemaConfig = { cameraId: null, lensId: null, focalLengthId: null, apertureId: null };

export const CINEMA_IMAGE_BASE = "/cinema/";

export const CINEMA_CAMERAS: readonly CinemaCamera[] = [
  { id: "arri-alexa-35", name: "阿莱 Alexa 35", image: "arri-alexa-35-hW6-4chH.webp", prompt: "shot on Arri Alexa 35, legendary color science, organic highlights" },
  { id: "arricam-lt", name: "Arricam LT", image: "arricam-lt-DEzXr_FR.webp", prompt: "shot on Arricam LT, 35mm movie film, authentic cinema texture" },
  { id: "arriflex-435", name: "阿莱 435", image: "arriflex-435-DqI5jc3N.webp", prompt: "shot on Arriflex 435, high-speed cinematography, sharp grain" },
  { id: "imax-keighley", name: "IMAX Keighley", image: "imax-keighley-Cu9FJnlP.webp", prompt: "shot on IMAX Keighley camera, ultra-large format, extreme immersion" },
  { id: "panavision-dxl2", name: "潘那维申 DXL2", image: "panavision-dxl2-nu2CVKjg .webp", prompt: "shot on Panavision Millennium DXL2, 8K large format, cinematic depth" },
  { id: "red-v-raptor", name: "RED 猛禽", image: "red-v-raptor-DOT1sij6.webp", prompt: "shot on Red V-Raptor, 8K raw texture, high dynamic range" },
  { id: "sony-venice", name: "索尼 威尼斯", image: "sony-venice-BgicSddP.webp", prompt: "shot on Sony Venice, filmic skin tones, rich shadow detail" },
  { id: "imax-film", name: "IMAX 胶片机", image: "IMAX Film Camera.webp", prompt: "shot on 70mm IMAX film camera, massive scale, detailed grain" },
  { id: "arriflex-16sr", name: "阿莱 16SR", image: "Arriflex 16SR.webp", prompt: "shot on 16mm Arriflex 16SR, vintage film grain, 16mm look" },
  {
    id: "arri-alexa-65",
    name: "阿莱 Alexa 65",
    image: "Alexa 65.webp",
    prompt: "shot on Arri Alexa 65, crystal clear optics, high dynamic range, stunning highlights roll-off, professional color grading, 8K resolution",
  },
];

export const CINEMA_LENSES: readonly CinemaLens[] = [
  { id: "lensbaby", name: "Lensbaby", image: "Lensbaby.webp", prompt: "Lensbaby lens, selective focus, dreamy blur, creative tilt-shift", characteristics: "移轴虚化、梦幻焦点" },
  { id: "hawk-v-lite", name: "Hawk V-Lite", image: "Hawk V-Lite.webp", prompt: "Hawk V-Lite anamorphic lens, blue streak flares, oval bokeh, cinematic widescreen", characteristics: "电影宽幅、椭圆光斑" },
  { id: "hawk-class-x", name: "Hawk Class X", image: "hawk-class-x-CD3GvtF4.webp", prompt: "Hawk Class X anamorphic lens, vintage anamorphic character, soft flares", characteristics: "经典变形、柔和炫光" },
  { id: "laowa-macro", name: "老蛙 宏观", image: "Laowa Macro.webp", prompt: "Laowa Macro lens, extreme close-up detail, razor-sharp focus", characteristics: "极限微距、细节纹理" },
  { id: "canon-k35", name: "佳能 K-35", image: "canon-k35-BhokCUBz.webp", prompt: "vintage Canon K-35 lens, soft flares, 70s cinematic glow, warm highlights", characteristics: "复古柔光、暖调光晕" },
  { id: "jdc-xtal", name: "JDC 变形镜头", image: "JDC Xtal Xpress.webp", prompt: "JDC Xtal Xpress anamorphic, vintage anamorphic texture, artistic flares", characteristics: "经典变形、艺术炫光" },
  {
    id: "arri-signature",
    name: "阿莱 签名定焦",
    image: "arri-signature-prime-ZwjUyRcz.webp",
    prompt: "ARRI Signature Prime lens, natural bokeh, creamy fall-off, cinema-grade clarity",
    characteristics: "顶级通透、纯净质感",
  },
  { id: "cooke-s4", name: "库克 S4", image: "cooke-s4-BKM_5Nte.webp", prompt: '"Cooke Look", warm skin tones, smooth organic texture', characteristics: "温暖肤色、有机质感" },
  { id: "cooke-sf-18x", name: "库克 SF 18x", image: "cooke-sf-18x-BegGlnlc.webp", prompt: "Cooke SF 18x zoom lens, cinematic zoom character, smooth focus breathing", characteristics: "电影变焦、呼吸感" },
  {
    id: "cooke-speed-panchro",
    name: "库克 Speed Panchro",
    image: "cooke-speed-panchro-jWogQ6i5.webp",
    prompt: "Cooke Speed Panchro vintage lens, classic Hollywood look, soft bokeh",
    characteristics: "复古库克、经典好莱坞",
  },
  { id: "petzval", name: "佩兹瓦尔", image: "Petzval.webp", prompt: "Petzval lens, swirly bokeh, sharp center focus", characteristics: "旋转焦外、中心锐利" },
  { id: "helios", name: "八羽怪", image: "helios-CWg35ubk.webp", prompt: "Helios 44-2 lens, distinctive swirly bokeh, vintage character", characteristics: "俄产老镜、独特旋焦" },
  { id: "zeiss-ultra", name: "蔡司 Ultra Prime", image: "zeiss-ultra-prime-DdBHzrBr.webp", prompt: "Zeiss Ultra Prime lens, high contrast, clinical sharpness", characteristics: "手术刀般的锐利清晰" },
  { id: "panavision-c", name: "潘那维申 C系列", image: "panavision-c-series-LLl1Xpct.webp", prompt: "Panavision C-Series anamorphic, classic blue flares", characteristics: "好莱坞经典蓝炫光" },
  { id: "panavision-primo", name: "潘那维申 Primo", image: "panavision-primo-Cui4J6lP.webp", prompt: "Panavision Primo lens, high color saturation, iconic sharpness", characteristics: "高饱和、标志性锐利" },
];

export const CINEMA_FOCAL_LENGTHS: readonly CinemaFocalLength[] = [
  { id: "fl-8", value: 8, name: "超广角", prompt: "ultra-wide angle, expansive perspective" },
  { id: "fl-14", value: 14, name: "超广角", prompt: "ultra-wide angle, expansive perspective" },
  { id: "fl-24", value: 24, name: "叙事广角", prompt: "wide angle, storytelling environment" },
  { id: "fl-35", value: 35, name: "叙事广角", prompt: "wide angle, storytelling environment" },
  { id: "fl-50", value: 50, name: "标准镜头", prompt: "standard lens, human eye perspective" },
  { id: "fl-85", value: 85, name: "肖像长焦", prompt: "telephoto, shallow depth of field, creamy bokeh" },
  { id: "fl-135", value: 135, name: "肖像长焦", prompt: "telephoto, shallow depth of field, creamy bokeh" },
];

export const CINEMA_APERTURES: readonly CinemaAperture[] = [
  {
    id: "f1.4",
    value: "f/1.4",
    image: "f1_4-DoQLC9Jc.webp",
    name: "大光圈",
    prompt: "f/1.4 aperture, extremely shallow depth of field, creamy bokeh, subject isolation, dreamy background blur",
  },
  { id: "f4", value: "f/4", image: "f4-Or-YmP2I.webp", name: "中光圈", prompt: "f/4 aperture, balanced depth of field, moderate bokeh, natural subject separation" },
  { id: "f11", value: "f/11", image: "f-11.webp", name: "小光圈", prompt: "f/11 aperture, deep depth of field, sharp foreground and background, landscape clarity" },
];

function idOf(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

// Stored settings come from saved documents: anything that is not an object reads as no choice.
export function cinemaConfigOf(value: unknown): CinemaConfig {
  if (typeof value !== "object" || value === null) return { ...EMPTY_CINEMA_CONFIG };
  const record = value as Record<string, unknown>;
  return {
    cameraId: idOf(record.cameraId),
    lensId: idOf(record.lensId),
    focalLengthId: idOf(record.focalLengthId),
    apertureId: idOf(record.apertureId),
  };
}

function find<T extends CinemaPreset>(table: readonly T[], id: string | null): T | undefined {
  return id === null ? undefined : table.find((preset) => preset.id === id);
}

interface CinemaChoice {
  camera?: CinemaCamera;
  lens?: CinemaLens;
  focalLength?: CinemaFocalLength;
  aperture?: CinemaAperture;
}

function choiceOf(config: CinemaConfig | null | undefined): CinemaChoice {
  const c = cinemaConfigOf(config);
  return {
    camera: find(CINEMA_CAMERAS, c.cameraId),
    lens: find(CINEMA_LENSES, c.lensId),
    focalLength: find(CINEMA_FOCAL_LENGTHS, c.focalLengthId),
    aperture: find(CINEMA_APERTURES, c.apertureId),
  };
}

function present(parts: (string | undefined)[]): string[] {
  return parts.filter((part): part is string => part !== undefined);
}

export function buildCinemaPrompt(config: CinemaConfig | null | undefined): string {
  const { camera, lens, focalLength, aperture } = choiceOf(config);
  return present([camera?.prompt, lens?.prompt, focalLength && `${focalLength.value}mm, ${focalLength.prompt}`, aperture?.prompt]).join(", ");
}

export function buildCinemaLabel(config: CinemaConfig | null | undefined): string {
  const { camera, lens, focalLength, aperture } = choiceOf(config);
  return present([camera && `[${camera.name}]`, lens && `[${lens.name}]`, focalLength && `[${focalLength.value}mm]`, aperture && `[${aperture.value}]`]).join(" + ");
}
