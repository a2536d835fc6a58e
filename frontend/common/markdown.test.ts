import { afterEach, describe, expect, it } from "vitest";
import { extendMarkdownBlocks, renderChatMarkdown, splitMarkdownBlocks, type MarkdownBlocks } from "./markdown";

const win = window as unknown as { __ran?: boolean };
afterEach(() => delete win.__ran);

describe("renderChatMarkdown", () => {
  it("renders GitHub-flavoured Markdown with single line breaks kept", () => {
    const html = renderChatMarkdown("**粗体**\n下一行\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] 完成");
    expect(html).toContain("<strong>粗体</strong><br>下一行");
    expect(html).toContain("<table>");
    expect(html).toContain('type="checkbox"');
  });

  it.each([
    ["a script element", "前<script>window.__ran = true</script>后"],
    ["an event attribute", '<img src="x" onerror="window.__ran = true">'],
    ["a javascript: link", "[点我](javascript:window.__ran=true)"],
    ["a raw javascript: anchor", '<a href="javascript:window.__ran=true" onclick="window.__ran=true">x</a>'],
    ["a style element", "<style>body{display:none}</style>文字"],
  ])("leaves nothing that runs from %s", (_name, text) => {
    const host = document.createElement("div");
    host.innerHTML = renderChatMarkdown(text);
    document.body.append(host);
    host.querySelectorAll("a").forEach((a) => a.click());
    expect(host.querySelector("script, style")).toBeNull();
    for (const el of host.querySelectorAll("*")) {
      for (const attr of el.getAttributeNames()) expect(attr.startsWith("on")).toBe(false);
      expect(el.getAttribute("href") ?? "").not.toMatch(/javascript:/i);
    }
    expect(win.__ran).toBeUndefined();
    host.remove();
  });

  it("opens web links outside the app", () => {
    const host = document.createElement("div");
    host.innerHTML = renderChatMarkdown("见 [文档](https://example.com/a)");
    const a = host.querySelector("a")!;
    expect(a.getAttribute("href")).toBe("https://example.com/a");
    expect(a.target).toBe("_blank");
    expect(a.rel).toBe("noopener noreferrer");
  });
});

describe("splitMarkdownBlocks", () => {
  it.each([
    ["paragraphs", "一\n二\n\n三", ["一\n二", "三"]],
    ["a fence with blank lines stays whole", "前\n\n```js\na\n\nb\n```\n\n后", ["前", "```js\na\n\nb\n```", "后"]],
    ["an indented continuation stays with its item", "- 项\n\n  续\n\n- 下一项", ["- 项\n\n  续", "- 下一项"]],
    ["an unclosed fence while streaming", "说明\n\n```\ncode\n\nmore", ["说明", "```\ncode\n\nmore"]],
    ["trailing blank lines", "甲\n\n", ["甲\n\n"]],
  ])("%s", (_name, text, blocks) => {
    expect(splitMarkdownBlocks(text)).toEqual(blocks);
  });
});

describe("extendMarkdownBlocks", () => {
  it("cuts a growing text as a fresh cut would, at every step of a stream", () => {
    const text = "# 题\n\n段一\n\n```\nx\n\ny\n```\n\n- a\n\n  续\n\n   \n\n1. b\n2. c\n\n尾";
    let blocks: MarkdownBlocks | null = null;
    for (let end = 1; end <= text.length; end += 3) {
      const part = text.slice(0, Math.min(end, text.length));
      blocks = extendMarkdownBlocks(blocks, part);
      expect(blocks.blocks).toEqual(splitMarkdownBlocks(part));
      blocks.blocks.forEach((b, i) => expect(part.slice(blocks!.starts[i], blocks!.starts[i]! + b.length)).toBe(b));
    }
    // A text that does not extend the last one is cut afresh.
    expect(extendMarkdownBlocks(blocks, "别的\n\n文字").blocks).toEqual(["别的", "文字"]);
  });
});
