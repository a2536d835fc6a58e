import { describe, expect, it } from "vitest";
import { cleanTextAnswer } from "./textCleanup";

describe("clean-up of a text node answer", () => {
  it.each([
    ["Here is the prompt: A red fox", "A red fox"],
    ["here is the prompt A red fox", "A red fox"],
    ["好的，这是提示词：一只红狐狸", "一只红狐狸"],
    ["以下是提示词: 一只红狐狸", "一只红狐狸"],
    ["PROMPT: a fox", "a fox"],
    // the openings apply in turn, each at the new start
    ["Here is the prompt:\n提示词：一只狐狸", "一只狐狸"],
    ["根据你提供的图片，生成的提示词如下：\n雪地里的狐狸", "雪地里的狐狸"],
    ["我为你整理了以下内容：狐狸", "狐狸"],
    // without a colon on its line, the "根据" opening takes nothing
    ["根据图片生成\n第二行", "根据图片生成\n第二行"],
    ["一只狐狸\n\n希望你会满意！", "一只狐狸"],
    ["一只狐狸\n如果需要进一步修改请告诉我", "一只狐狸"],
    ["一只狐狸\n以上内容仅供参考", "一只狐狸"],
    // a closing phrase that is not on the last line stays
    ["希望你满意\n一只狐狸", "希望你满意\n一只狐狸"],
    ["## Title\n**bold** and ***more***", "Title\nbold and more"],
    ["before\n```\ncode\n```\nafter `x`", "before\n\nafter x"],
    ["a\n\n\n\n\nb", "a\n\nb"],
    // nothing left: the trimmed answer is kept
    ["  ```only code```  ", "```only code```"],
  ])("%j → %j", (answer, cleaned) => {
    expect(cleanTextAnswer(answer)).toBe(cleaned);
  });
});
