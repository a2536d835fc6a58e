// Page script: `window.__figure(w, h, type)` paints the cut-out fixture, one bold dark disc in the
// middle of a plain light ground, and resolves to it as a blob of the type.
export const FIGURE_SCRIPT = `
  window.__figure = async (w, h, type) => {
    const c = document.createElement("canvas");
    c.width = w; c.height = h;
    const ctx = c.getContext("2d");
    ctx.fillStyle = "#f2f2ee";
    ctx.fillRect(0, 0, w, h);
    ctx.fillStyle = "#1c1c2a";
    ctx.beginPath();
    ctx.arc(w / 2, h / 2, Math.min(w, h) * 0.28, 0, Math.PI * 2);
    ctx.fill();
    return await new Promise((r) => c.toBlob(r, type));
  };
  return null;
`;
