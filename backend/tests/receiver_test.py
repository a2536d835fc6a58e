"""The local receiver as the local-save node speaks to it: the real script started as a process
on a free port, saving into a throw-away folder, driven over HTTP.

Run from CTest: RECEIVER_SCRIPT names the script."""

import base64
import http.client
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SCRIPT = os.environ.get("RECEIVER_SCRIPT") or os.path.join(
    os.path.dirname(__file__), "..", "..", "resources", "Corvalendix-local-server.py")
ORIGIN = "corvalendix://localhost"
PNG_1PX = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def data_url(mime, data):
    return "data:%s;base64,%s" % (mime, base64.b64encode(data).decode("ascii"))


class Receiver(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="corv-receiver-")
        cls.save_dir = os.path.join(cls.root, "saved")
        cls.port = free_port()
        env = dict(os.environ, CORVALENDIX_RECEIVER_SAVE_DIR=cls.save_dir)
        cls.proc = subprocess.Popen([sys.executable, SCRIPT, "--port", str(cls.port)], env=env,
                                    stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while True:
            try:
                if cls.request("GET", "/ping")[0] == 200:
                    break
            except OSError:
                if time.time() > deadline or cls.proc.poll() is not None:
                    raise
                time.sleep(0.05)

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait(10)
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def request(cls, method, path, body=None, origin=ORIGIN, host=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", cls.port, timeout=30)
        h = {"Host": host or "127.0.0.1:%d" % cls.port}
        if origin:
            h["Origin"] = origin
        if body is not None:
            body = json.dumps(body).encode("utf-8") if not isinstance(body, bytes) else body
            h["Content-Type"] = "application/json"
        h.update(headers or {})
        conn.request(method, path, body=body, headers=h)
        res = conn.getresponse()
        raw = res.read()
        conn.close()
        return res.status, (json.loads(raw) if raw else None), dict(res.getheaders())

    def save(self, files, subfolder=""):
        return self.request("POST", "/save-batch", {"files": files, "subfolder": subfolder})

    def test_ping_and_config_answer_the_page(self):
        status, ping, headers = self.request("GET", "/ping")
        self.assertEqual(status, 200)
        self.assertEqual(ping["save_path"], os.path.realpath(self.save_dir))
        for key in ("image_save_path", "video_save_path"):
            self.assertIsInstance(ping[key], str)
        self.assertIsInstance(ping["pil_available"], bool)
        self.assertEqual(headers["Access-Control-Allow-Origin"], ORIGIN)

        status, answer, _ = self.request("POST", "/config", {"convert_png_to_jpg": False})
        self.assertEqual((status, answer["config"]["convert_png_to_jpg"]), (200, False))
        self.assertEqual(self.request("GET", "/config")[1], {"convert_png_to_jpg": False})
        self.assertEqual(self.request("GET", "/ping")[1]["convert_png_to_jpg"], False)
        status, answer, _ = self.request("POST", "/config", {"convert_png_to_jpg": "yes"})
        self.assertEqual((status, answer["success"]), (400, False))
        self.request("POST", "/config", {"convert_png_to_jpg": True})

    def test_preflight_of_the_page_is_answered(self):
        status, _, headers = self.request("OPTIONS", "/save-batch", headers={
            "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "content-type"})
        self.assertEqual(status, 204)
        self.assertEqual(headers["Access-Control-Allow-Origin"], ORIGIN)
        self.assertIn("POST", headers["Access-Control-Allow-Methods"])
        self.assertIn("Content-Type", headers["Access-Control-Allow-Headers"])

    def test_foreign_pages_and_rebound_hosts_are_refused(self):
        batch = {"files": [{"filename": "x.png", "content": data_url("image/png", b"x")}], "subfolder": ""}
        cases = [
            ("OPTIONS", "/save-batch", None, {"origin": "https://evil.example"}),
            ("POST", "/save-batch", batch, {"origin": "null"}),
            # Any local program sends no Origin at all.
            ("POST", "/save-batch", batch, {"origin": None}),
            ("POST", "/config", {"convert_png_to_jpg": False}, {"origin": None}),
            ("GET", "/config", None, {"origin": None}),
            ("OPTIONS", "/save-batch", None, {"origin": None}),
            ("GET", "/ping", None, {"host": "attacker.example:%d" % self.port}),
        ]
        before = set(os.listdir(self.save_dir))
        for method, path, body, kw in cases:
            with self.subTest(method=method, **kw):
                status, answer, headers = self.request(method, path, body, **kw)
                self.assertEqual(status, 403)
                self.assertFalse(answer["success"])
                self.assertNotIn("Access-Control-Allow-Origin", headers)
        self.assertEqual(set(os.listdir(self.save_dir)), before)

    def test_ping_tells_anyone_else_only_that_it_runs(self):
        for origin in (None, "https://evil.example"):
            with self.subTest(origin=origin):
                status, ping, headers = self.request("GET", "/ping", origin=origin)
                self.assertEqual((status, ping), (200, {"status": "ok"}))
                self.assertNotIn("Access-Control-Allow-Origin", headers)

    def test_a_taken_port_ends_the_second_receiver_with_a_failure(self):
        second = subprocess.run([sys.executable, SCRIPT, "--port", str(self.port)], capture_output=True, text=True,
                                timeout=20, env=dict(os.environ, CORVALENDIX_RECEIVER_SAVE_DIR=self.save_dir))
        self.assertEqual(second.returncode, 2)
        self.assertIn("cannot listen on 127.0.0.1:%d" % self.port, second.stderr)

    def test_save_batch_writes_below_the_folder_and_never_overwrites(self):
        files = [{"filename": "Corvalendix_1_0.png", "content": data_url("image/png", PNG_1PX)},
                 {"filename": "Corvalendix_1_1.mp4", "content": data_url("video/mp4", b"\x00\x00\x00\x18ftypmp42")}]
        self.request("POST", "/config", {"convert_png_to_jpg": False})
        status, answer, _ = self.save(files, "project1/images")
        self.assertEqual(status, 200)
        self.assertTrue(answer["success"], answer)
        self.assertEqual(len(answer["results"]), 2)
        folder = os.path.join(self.save_dir, "project1", "images")
        with open(os.path.join(folder, "Corvalendix_1_0.png"), "rb") as f:
            self.assertEqual(f.read(), PNG_1PX)
        # The same names again: new files with a numeric suffix, the first ones untouched.
        _, again, _ = self.save(files, "project1/images")
        self.assertTrue(again["success"])
        self.assertEqual([r["saved_as"] for r in again["results"]], ["Corvalendix_1_0_1.png", "Corvalendix_1_1_1.mp4"])
        with open(os.path.join(folder, "Corvalendix_1_0.png"), "rb") as f:
            self.assertEqual(f.read(), PNG_1PX)
        self.request("POST", "/config", {"convert_png_to_jpg": True})

    def test_paths_out_of_the_folder_are_refused(self):
        outside = os.path.join(self.root, "outside")
        os.makedirs(outside, exist_ok=True)
        os.symlink(outside, os.path.join(self.save_dir, "link"))
        ok = data_url("image/png", PNG_1PX)
        for subfolder in ("../outside", "a/../../outside", "link", "link/deeper", "./x"):
            with self.subTest(subfolder=subfolder):
                _, answer, _ = self.save([{"filename": "x.png", "content": ok}], subfolder)
                self.assertFalse(answer["success"])
                self.assertTrue(answer["error"])
        for name in ("../x.png", "a/x.png", "..\\x.png", "..", ""):
            with self.subTest(filename=name):
                _, answer, _ = self.save([{"filename": name, "content": ok}])
                self.assertFalse(answer["success"])
                self.assertFalse(answer["results"][0]["success"])
        self.assertEqual(os.listdir(outside), [])
        self.assertFalse(os.path.exists(os.path.join(self.root, "x.png")))

    def test_an_item_that_is_not_a_data_url_fails_alone(self):
        _, answer, _ = self.save([
            {"filename": "good.mp3", "content": data_url("audio/mpeg", b"ID3")},
            {"filename": "bad.png", "content": "https://example.com/a.png"},
            {"filename": "canvas.png", "content": "canvas-node:n1"},
        ], "batch")
        self.assertFalse(answer["success"])
        self.assertEqual([r["success"] for r in answer["results"]], [True, False, False])
        self.assertIn("bad.png", answer["error"])
        self.assertEqual(os.listdir(os.path.join(self.save_dir, "batch")), ["good.mp3"])

    def test_png_becomes_jpeg_only_when_asked_and_pillow_is_there(self):
        pil = self.request("GET", "/ping")[1]["pil_available"]
        self.request("POST", "/config", {"convert_png_to_jpg": True})
        _, answer, _ = self.save([{"filename": "p.png", "content": data_url("image/png", PNG_1PX)}], "convert")
        self.assertTrue(answer["success"], answer)
        saved = os.listdir(os.path.join(self.save_dir, "convert"))
        if pil:
            self.assertEqual(saved, ["p.jpg"])
            with open(os.path.join(self.save_dir, "convert", "p.jpg"), "rb") as f:
                self.assertEqual(f.read(3), b"\xff\xd8\xff")
        else:
            self.assertEqual(saved, ["p.png"])

    def test_every_answer_is_json(self):
        for method, path, body, status in (("GET", "/nope", None, 404), ("GET", "/save-batch", None, 405),
                                           ("POST", "/save-batch", b"{not json", 400),
                                           ("POST", "/save-batch", {"files": "x"}, 400)):
            with self.subTest(path=path, status=status):
                got, answer, headers = self.request(method, path, body)
                self.assertEqual(got, status)
                self.assertFalse(answer["success"])
                self.assertTrue(headers["Content-Type"].startswith("application/json"))

    def test_ping_answers_while_a_large_save_is_being_sent(self):
        sock = socket.create_connection(("127.0.0.1", self.port))
        try:
            head = ("POST /save-batch HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: %s\r\n"
                    "Content-Type: application/json\r\nContent-Length: 100000000\r\n\r\n{\"files\":[" % (self.port, ORIGIN))
            sock.sendall(head.encode("ascii"))
            result = {}

            def ping():
                result["status"] = self.request("GET", "/ping")[0]

            t = threading.Thread(target=ping)
            t.start()
            t.join(20)
            self.assertEqual(result.get("status"), 200)
        finally:
            sock.close()


if __name__ == "__main__":
    unittest.main()
