#!/usr/bin/env python3
"""Corvalendix local receiver: saves the media the local-save node sends into a folder.

HTTP on 127.0.0.1 only, for the app page only:
  GET  /ping        the receiver runs; where it saves; whether PNG images become JPEG
  GET  /config      {"convert_png_to_jpg": bool}
  POST /config      {"convert_png_to_jpg": bool} -> {"success": true, "config": {...}}
  POST /save-batch  {"files": [{"filename", "content": data URL}], "subfolder"} ->
                    {"success", "results": [...], "message", "error"}
Every answer is JSON, errors too. A request whose Host is not this address, or whose Origin is
not the app page's (an absent Origin included), is refused with 403; only /ping answers anyone
else, with the status alone and without the folders. Files are written only below the save folder, each
created new (an existing name gets a numeric suffix; nothing is ever overwritten).

The save folder is $CORVALENDIX_RECEIVER_SAVE_DIR, else Documents/Corvalendix_Media in the home
folder. Python 3 standard library; Pillow, when installed, converts PNG images to JPEG.
"""

import argparse
import base64
import binascii
import io
import json
import os
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

try:
    from PIL import Image

    PIL_AVAILABLE = True
except ImportError:  # conversion is optional
    Image = None
    PIL_AVAILABLE = False

APP_ORIGIN = "corvalendix://localhost"
SAVE_DIR_VARIABLE = "CORVALENDIX_RECEIVER_SAVE_DIR"
DEFAULT_PORT = 9528
# A batch carries whole videos as base64 inside one JSON body.
MAX_BODY_BYTES = 2 * 1024 * 1024 * 1024
MAX_NAME_ATTEMPTS = 10000
JPEG_QUALITY = 95
DATA_URL = re.compile(r"^data:([A-Za-z0-9.+-]+/[A-Za-z0-9.+-]+)?((?:;[^,;]*)*?);base64,", re.ASCII)


def default_save_dir():
    configured = os.environ.get(SAVE_DIR_VARIABLE)
    if configured:
        return os.path.abspath(configured)
    return os.path.join(os.path.expanduser("~"), "Documents", "Corvalendix_Media")


class ReceiverError(Exception):
    """A failure answered to the caller as {"success": false, "error": text}."""

    def __init__(self, status, text):
        super().__init__(text)
        self.status = status
        self.text = text


class Receiver:
    """The receiver's state: the save folder and the PNG option, shared by all threads."""

    def __init__(self, save_dir, port):
        self.save_dir = os.path.realpath(save_dir)
        self.port = port
        self.lock = threading.Lock()
        self.convert_png_to_jpg = True

    # -- paths -------------------------------------------------------------------------

    def target_dir(self, subfolder):
        """The folder for a batch: the save folder, or a checked subfolder below it."""
        if subfolder is None:
            subfolder = ""
        if not isinstance(subfolder, str):
            raise ReceiverError(400, "subfolder 必须是文本")
        parts = [p for p in re.split(r"[/\\]+", subfolder.strip()) if p != ""]
        for part in parts:
            if part in (".", "..") or "\0" in part or ":" in part:
                raise ReceiverError(400, "无效的子文件夹: " + subfolder)
        # One level at a time, so that a link inside the folder can never lead a mkdir outside.
        current = self.save_dir
        for part in parts:
            step = os.path.join(current, part)
            try:
                os.mkdir(step)
            except FileExistsError:
                pass
            resolved = os.path.realpath(step)
            if os.path.commonpath([resolved, self.save_dir]) != self.save_dir or not os.path.isdir(resolved):
                raise ReceiverError(400, "无效的子文件夹: " + subfolder)
            current = resolved
        return current

    @staticmethod
    def plain_name(filename):
        if not isinstance(filename, str) or filename.strip() == "":
            raise ValueError("文件名为空")
        if "/" in filename or "\\" in filename or "\0" in filename or filename in (".", ".."):
            raise ValueError("文件名不是简单的文件名: " + filename)
        return filename

    @staticmethod
    def create_new(folder, name, data):
        """Writes data to a file that did not exist before; name_1.ext and so on when taken."""
        stem, ext = os.path.splitext(name)
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_BINARY", 0)
        for n in range(MAX_NAME_ATTEMPTS):
            candidate = name if n == 0 else "%s_%d%s" % (stem, n, ext)
            path = os.path.join(folder, candidate)
            try:
                fd = os.open(path, flags, 0o644)
            except FileExistsError:
                continue
            try:
                with os.fdopen(fd, "wb") as f:
                    f.write(data)
            except BaseException:
                try:
                    os.unlink(path)
                except OSError:
                    pass
                raise
            return candidate, path
        raise OSError("没有可用的文件名: " + name)

    # -- content -----------------------------------------------------------------------

    @staticmethod
    def decode_data_url(content):
        if not isinstance(content, str):
            raise ValueError("内容不是数据 URL")
        m = DATA_URL.match(content)
        if not m:
            raise ValueError("内容不是数据 URL")
        try:
            data = base64.b64decode(content[m.end():], validate=True)
        except (binascii.Error, ValueError):
            raise ValueError("数据 URL 的 base64 无效")
        return (m.group(1) or "application/octet-stream").lower(), data

    def convert(self, mime, name, data):
        """PNG as JPEG when asked and Pillow is there; otherwise the bytes as they are."""
        with self.lock:
            wanted = self.convert_png_to_jpg
        if not (wanted and PIL_AVAILABLE and mime == "image/png"):
            return name, data, False
        image = Image.open(io.BytesIO(data))
        image.load()
        if image.mode in ("RGBA", "LA") or (image.mode == "P" and "transparency" in image.info):
            rgba = image.convert("RGBA")
            flat = Image.new("RGB", rgba.size, (255, 255, 255))
            flat.paste(rgba, mask=rgba.split()[-1])
            image = flat
        else:
            image = image.convert("RGB")
        out = io.BytesIO()
        image.save(out, "JPEG", quality=JPEG_QUALITY)
        stem, _ = os.path.splitext(name)
        return stem + ".jpg", out.getvalue(), True

    # -- routes ------------------------------------------------------------------------

    @staticmethod
    def bare_ping():
        return 200, {"status": "ok"}

    def ping(self):
        with self.lock:
            convert = self.convert_png_to_jpg
        return 200, {
            "status": "ok",
            "save_path": self.save_dir,
            "image_save_path": self.save_dir,
            "video_save_path": self.save_dir,
            "convert_png_to_jpg": convert,
            "pil_available": PIL_AVAILABLE,
        }

    def get_config(self):
        with self.lock:
            return 200, {"convert_png_to_jpg": self.convert_png_to_jpg}

    def set_config(self, body):
        if not isinstance(body, dict) or not isinstance(body.get("convert_png_to_jpg"), bool):
            raise ReceiverError(400, "convert_png_to_jpg 必须是 true 或 false")
        with self.lock:
            self.convert_png_to_jpg = body["convert_png_to_jpg"]
            applied = self.convert_png_to_jpg
        return 200, {"success": True, "config": {"convert_png_to_jpg": applied}, "convert_png_to_jpg": applied}

    def save_batch(self, body):
        if not isinstance(body, dict) or not isinstance(body.get("files"), list):
            raise ReceiverError(400, "files 必须是列表")
        folder = self.target_dir(body.get("subfolder"))
        results = []
        for item in body["files"]:
            filename = item.get("filename") if isinstance(item, dict) else None
            try:
                if not isinstance(item, dict):
                    raise ValueError("文件记录不是对象")
                name = self.plain_name(filename)
                mime, data = self.decode_data_url(item.get("content"))
                name, data, converted = self.convert(mime, name, data)
                saved, path = self.create_new(folder, name, data)
                results.append({"filename": filename, "saved_as": saved, "path": path, "size": len(data),
                                "converted": converted, "success": True})
            except (ValueError, OSError) as e:
                results.append({"filename": filename, "success": False, "error": str(e)})
            except Exception as e:  # an image Pillow cannot read, for one
                results.append({"filename": filename, "success": False, "error": "保存失败: %s" % e})
        failed = [r for r in results if not r["success"]]
        saved = len(results) - len(failed)
        answer = {"success": not failed, "results": results, "saved_count": saved, "failed_count": len(failed),
                  "save_path": folder, "message": "已保存 %d 个文件到 %s" % (saved, folder)}
        if failed:
            answer["error"] = "%d 个文件保存失败: %s" % (
                len(failed), "; ".join("%s: %s" % (r["filename"], r["error"]) for r in failed))
        return 200, answer


class Handler(BaseHTTPRequestHandler):
    server_version = "CorvalendixReceiver/1.0"
    protocol_version = "HTTP/1.1"
    receiver = None  # set by make_server

    # -- the guard ---------------------------------------------------------------------

    def host_allowed(self):
        """Refuses DNS rebinding (by Host)."""
        host = self.headers.get("Host", "")
        port = str(self.receiver.port)
        return host in ("127.0.0.1:" + port, "localhost:" + port)

    def allowed(self):
        """Refuses every page but the app's and every other local program (by Origin)."""
        return self.host_allowed() and self.headers.get("Origin") == APP_ORIGIN

    def cors_headers(self):
        if self.headers.get("Origin") == APP_ORIGIN:
            self.send_header("Access-Control-Allow-Origin", APP_ORIGIN)
            self.send_header("Vary", "Origin")

    def reply(self, status, payload, extra=()):
        body = json.dumps(payload, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in extra:
            self.send_header(name, value)
        if status != 403:
            self.cors_headers()
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def refuse(self):
        self.close_connection = True
        self.reply(403, {"success": False, "error": "Forbidden"})

    def read_json(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            raise ReceiverError(411, "需要 Content-Length")
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit():
            raise ReceiverError(411, "需要 Content-Length")
        length = int(length)
        if length > MAX_BODY_BYTES:
            self.close_connection = True
            raise ReceiverError(413, "请求体过大")
        raw = self.rfile.read(length)
        if len(raw) != length:
            self.close_connection = True
            raise ReceiverError(400, "请求体不完整")
        try:
            return json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            raise ReceiverError(400, "请求体不是有效的 JSON")

    def route(self, method):
        path = self.path.split("?", 1)[0]
        if not self.allowed():
            if method == "GET" and path == "/ping" and self.host_allowed():
                return self.reply(*Receiver.bare_ping())
            return self.refuse()
        routes = {
            ("GET", "/ping"): lambda: self.receiver.ping(),
            ("GET", "/config"): lambda: self.receiver.get_config(),
            ("POST", "/config"): lambda: self.receiver.set_config(self.read_json()),
            ("POST", "/save-batch"): lambda: self.receiver.save_batch(self.read_json()),
        }
        handler = routes.get((method, path))
        try:
            if handler is None:
                # A body that is not read leaves the connection unusable for another request.
                self.close_connection = method == "POST"
                if any(p == path for (_, p) in routes):
                    raise ReceiverError(405, "不支持的方法")
                raise ReceiverError(404, "未找到")
            status, payload = handler()
        except ReceiverError as e:
            status, payload = e.status, {"success": False, "error": e.text}
        except Exception as e:  # a disk error, for one: still a JSON answer
            status, payload = 500, {"success": False, "error": "服务器错误: %s" % e}
        self.reply(status, payload)

    def do_GET(self):
        self.route("GET")

    def do_POST(self):
        self.route("POST")

    def do_OPTIONS(self):
        if not self.allowed():
            return self.refuse()
        self.send_response(204)
        self.cors_headers()
        self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
        self.send_header("Access-Control-Allow-Headers", "Content-Type")
        self.send_header("Access-Control-Max-Age", "600")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def send_error(self, code, message=None, explain=None):
        # Malformed requests the base class refuses get JSON too.
        self.close_connection = True
        try:
            self.reply(code, {"success": False, "error": message or "错误请求"})
        except OSError:
            pass

    def log_message(self, fmt, *args):
        sys.stderr.write("[receiver] %s %s\n" % (time.strftime("%H:%M:%S"), fmt % args))


def make_server(port, save_dir):
    os.makedirs(save_dir, exist_ok=True)
    receiver = Receiver(save_dir, port)
    handler = type("BoundHandler", (Handler,), {"receiver": receiver})
    server = ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.daemon_threads = True
    receiver.port = server.server_address[1]
    return server


def main(argv=None):
    parser = argparse.ArgumentParser(description="Corvalendix local receiver")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT)
    args = parser.parse_args(argv)
    try:
        server = make_server(args.port, default_save_dir())
    except OSError as e:
        # The exit status tells the app that started it that there is no receiver.
        sys.stderr.write("[receiver] cannot listen on 127.0.0.1:%d: %s\n" % (args.port, e))
        sys.exit(2)
    sys.stderr.write("[receiver] listening on http://127.0.0.1:%d, saving into %s\n"
                     % (server.server_address[1], server.RequestHandlerClass.receiver.save_dir))
    sys.stderr.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
