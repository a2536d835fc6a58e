// What a chat answer becomes before it is kept as a text node's text: without the opening and
// closing phrases models like to add, and without Markdown marks.

const COLON = "[：:]";

// Applied one after the other, each at the start the previous one left.
const OPENINGS: readonly RegExp[] = [
  /^here is the prompt:?\s*/i,
  new RegExp(`^好的[，,]?这是提示词${COLON}\\s*`),
  new RegExp(`^以下是提示词${COLON}\\s*`),
  new RegExp(`^prompt${COLON}\\s*`, "i"),
  new RegExp(`^提示词${COLON}\\s*`),
  // Kept to one line, so a missing colon never takes the text below with it.
  new RegExp(`^根据[^\\n]*?[，,]?生成[^：:\\n]*${COLON}\\s*`),
  new RegExp(`^我[^\\n]*?整理[^：:\\n]*${COLON}\\s*`),
];

// Each cuts from its first word to the end when the rest stands on the last line.
const CLOSINGS: readonly RegExp[] = [
  /(?:\r?\n)*希望[^\n]*满意[^\n]*\s*$/,
  /(?:\r?\n)*如果[^\n]*需要[^\n]*修改[^\n]*\s*$/,
  /(?:\r?\n)*以上[^\n]*供参考[^\n]*\s*$/,
];

export function cleanTextAnswer(answer: string): string {
  let text = answer;
  for (const opening of OPENINGS) text = text.replace(opening, "");
  for (const closing of CLOSINGS) text = text.replace(closing, "");
  text = text
    .replace(/\*\*\*/g, "")
    .replace(/\*\*/g, "")
    .replace(/#{1,6}\s+/g, "")
    .replace(/```[\s\S]*?```/g, "")
    .replace(/`([^`\n]*)`/g, "$1")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
  return text || answer.trim();
}
