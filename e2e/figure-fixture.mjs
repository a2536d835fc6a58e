// Page script: `window.__figure(w, h, type)` paints the cut-out fixture, a dark figure (head and
// body) on a plain light ground, and resolves to it as a blob of the type.
export const FIGURE_SCRIPT = `
  window.__figure = async (w, h, type) => {
    const c = document.createElement("canvas");
    c.width = w; c.height = h;
    const ctx = c.getContext("2d");
    ctx.fillStyle = "#f2f2ee";
    ctx.fillRect(0, 0, w, h);
    ctx.fillStyle = "#1c1c2a";
    ctx.beginPath();
    ctx.arc(w / 2, h * 0.3, w * 0.12, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillRect(w * 0.32, h * 0.44, w * 0.36, h * 0.46);
    return await new Promise((r) => c.toBlob(r, type));
  };
  return null;
`;
