import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reply, startServer, type TestServer } from "../media/test-http";
import { AudioPlayer, playerClock } from "./AudioPlayer";
import { downloadName, linkableUrl } from "./audioDownload";

afterEach(() => vi.restoreAllMocks());

function setDuration(value: number, event = "loadedmetadata") {
  const audio = document.querySelector("audio")!;
  Object.defineProperty(audio, "duration", { configurable: true, value });
  act(() => {
    audio.dispatchEvent(new Event(event));
  });
}

describe("the player's clock and duration", () => {
  it.each([
    [0, "0:00"], [42, "0:42"], [61.9, "1:01"], [-1, "0:00"], [Number.NaN, "0:00"], [Number.POSITIVE_INFINITY, "0:00"], [754, "12:34"],
  ])("%s s reads %s", (s, text) => expect(playerClock(s)).toBe(text));

  it("a stream of unknown length shows the initial duration; a known length replaces it", () => {
    vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
    render(<AudioPlayer audioUrl="http://127.0.0.1:1/stream" isDark initialDuration={42} />);
    setDuration(Number.POSITIVE_INFINITY);
    expect(screen.getByTestId("audio-player-duration").textContent).toBe("0:42");
    setDuration(95.2, "durationchange");
    expect(screen.getByTestId("audio-player-duration").textContent).toBe("1:35");
  });

  it("loads explicitly only when the address does not end in a known audio kind", () => {
    const load = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
    const { rerender } = render(<AudioPlayer audioUrl="http://h/a.MP3" isDark={false} />);
    expect(load).not.toHaveBeenCalled();
    rerender(<AudioPlayer audioUrl="http://h/a?id=3" isDark={false} />);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("unmuting restores the volume before muting, or 0.5 when that was 0", () => {
    render(<AudioPlayer audioUrl="http://h/a.mp3" isDark={false} />);
    const volume = screen.getByLabelText("音量") as HTMLInputElement;
    fireEvent.change(volume, { target: { value: "0.3" } });
    fireEvent.click(screen.getByTitle("静音"));
    expect(volume.value).toBe("0");
    fireEvent.click(screen.getByTitle("取消静音"));
    expect(volume.value).toBe("0.3");
    fireEvent.change(volume, { target: { value: "0" } });
    fireEvent.click(screen.getByTitle("取消静音"));
    expect(volume.value).toBe("0.5");
  });

  it("keeps presses and clicks from the canvas underneath; MP3 only when offered", () => {
    const outer = vi.fn();
    const mp3 = vi.fn();
    render(
      <div onMouseDown={outer} onClick={outer} onDoubleClick={outer}>
        <AudioPlayer audioUrl="http://h/a.mp3" isDark={false} onDownloadAsMp3={mp3} />
      </div>,
    );
    const button = screen.getByTitle("转为 MP3 并下载");
    fireEvent.mouseDown(button);
    fireEvent.click(button);
    fireEvent.doubleClick(screen.getByTestId("audio-player"));
    expect(outer).not.toHaveBeenCalled();
    expect(mp3).toHaveBeenCalledTimes(1);
  });
});

describe("downloading", () => {
  let server: TestServer;
  let clicked: Array<{ download: string; href: string; inFrame: boolean }>;
  beforeEach(async () => {
    server = await startServer((hit, res) => (hit.url.startsWith("/missing") ? reply(res, 404) : reply(res, 200, "ID3 bytes", "audio/mpeg")));
    clicked = [];
    // The frame's document has its own prototypes: only the page's own link is caught here.
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ download: this.download, href: this.href, inFrame: this.ownerDocument !== document });
    });
  });
  afterEach(() => server.close());

  it.each([
    ["http://h/x/song.m4a?sig=1", "歌", "歌.m4a"],
    ["http://h/x/track", undefined, "audio.mp3"],
    ["http://cdn.example.com/abc", "t", "t.mp3"],
  ])("%s with title %s is offered as %s", (url, title, name) => expect(downloadName(url, title)).toBe(name));

  it.each([
    ["https://h/a.mp3", true], ["blob:http://h/1", true], ["data:audio/mpeg;base64,AA", true],
    ["data:text/html,<script>", false], ["javascript:alert(1)", false], ["file:///etc/passwd", false],
  ])("a link to %s is allowed: %s", (url, ok) => expect(linkableUrl(url)).toBe(ok));

  it("saves the fetched bytes under the title and reports success", async () => {
    const toast = vi.fn();
    render(<AudioPlayer audioUrl={`${server.url}/song.wav`} isDark title="我的歌" showToast={toast} />);
    fireEvent.click(screen.getByTitle("下载音频"));
    await waitFor(() => expect(toast).toHaveBeenCalledWith("音频下载成功", "success"));
    expect(clicked).toEqual([expect.objectContaining({ download: "我的歌.wav", inFrame: false })]);
  });

  it("a refused fetch falls back to a link in a hidden frame that goes after a second", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    try {
      const toast = vi.fn();
      const url = "http://127.0.0.1:1/song.mp3";
      render(<AudioPlayer audioUrl={url} isDark showToast={toast} />);
      fireEvent.click(screen.getByTitle("下载音频"));
      await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("音频下载已开始", "success"));
      const link = document.querySelector("iframe")?.contentDocument?.querySelector("a");
      expect({ download: link?.download, href: link?.href }).toEqual({ download: "audio.mp3", href: url });
      vi.advanceTimersByTime(1000);
      expect(document.querySelector("iframe")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("an address no link may take ends in the save-by-hand message, as an alert without a toast", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    render(<AudioPlayer audioUrl="data:text/plain,hi" isDark />);
    // jsdom's fetch reads data: addresses; a plain-text one is refused only at the link.
    vi.spyOn(Response.prototype, "arrayBuffer").mockRejectedValueOnce(new Error("unreadable"));
    fireEvent.click(screen.getByTitle("下载音频"));
    await waitFor(() => expect(alert).toHaveBeenCalledWith('音频下载失败，请右键点击播放器选择"另存为"'));
    expect(clicked).toEqual([]);
  });

  it("a non-success status is a failed fetch too; the caller's download reports its own outcome", async () => {
    const toast = vi.fn();
    const { rerender } = render(<AudioPlayer audioUrl={`${server.url}/missing.mp3`} isDark showToast={toast} />);
    fireEvent.click(screen.getByTitle("下载音频"));
    await waitFor(() => expect(toast).toHaveBeenCalledWith("音频下载已开始", "success"));
    const own = vi.fn().mockRejectedValue(new Error("x"));
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    rerender(<AudioPlayer audioUrl={`${server.url}/missing.mp3`} isDark showToast={toast} onDownload={own} />);
    fireEvent.click(screen.getByTitle("下载音频"));
    await waitFor(() => expect(toast).toHaveBeenLastCalledWith("音频下载失败", "error"));
    expect(server.hits).toHaveLength(1);
  });
});
