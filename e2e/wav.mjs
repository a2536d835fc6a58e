// A WAV of 16-bit samples, a 440 Hz tone per channel, louder on each further channel. Plain
// enough to run in a page too: tests pass its source text to the page.
export function wavBuffer(channels, seconds, rate) {
  const frames = Math.round(seconds * rate);
  const data = new DataView(new ArrayBuffer(44 + frames * channels * 2));
  const text = (at, s) => [...s].forEach((ch, i) => data.setUint8(at + i, ch.charCodeAt(0)));
  text(0, "RIFF"); data.setUint32(4, 36 + frames * channels * 2, true); text(8, "WAVE"); text(12, "fmt ");
  data.setUint32(16, 16, true); data.setUint16(20, 1, true); data.setUint16(22, channels, true); data.setUint32(24, rate, true);
  data.setUint32(28, rate * channels * 2, true); data.setUint16(32, channels * 2, true); data.setUint16(34, 16, true);
  text(36, "data"); data.setUint32(40, frames * channels * 2, true);
  for (let f = 0; f < frames; f++) for (let c = 0; c < channels; c++)
    data.setInt16(44 + (f * channels + c) * 2, Math.round(Math.sin((2 * Math.PI * 440 * f) / rate) * 3000 * (c + 1)), true);
  return data.buffer;
}
