#!/usr/bin/env python3
"""The exporter's live page in a real browser (headless chromium driven by
chromium-driver over WebDriver), 1280 px wide: three stand-in devices show as
three rows with numbers beside a hostile device that floods every answer
with 1 MiB of samples; the summary counts them, down rows come first, no
value wraps; a stopped device's row turns down within 5 s without a reload
(the page keeps redrawing beside the flood), and a screenshot of the page is
written to the output folder.

Usage: live_page_browser_test.py OVRA_MONITOR MONITOR_DEVICE FLOODING_DEVICE OUTPUT_FOLDER
"""
import base64
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

RUN_LIMIT = 30  # seconds for anything to come up; the machine may be loaded
TURNS_DOWN_WITHIN = 5
FLOOD_BYTES = 1024 * 1024 - 4096  # about the most the messaging library carries


def free_port(pair=False):
    """A free port of 127.0.0.1 (and the next one too, for a device)."""
    for _ in range(200):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if not pair:
            return port
        try:
            with socket.socket() as s:
                s.bind(("127.0.0.1", port + 1))
            return port
        except OSError:
            continue
    raise RuntimeError("no free port")


def request(method, url, body=None, timeout=RUN_LIMIT):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=timeout) as reply:
        return json.loads(reply.read() or b"null")


def wait_for(check, limit, what):
    until = time.monotonic() + limit
    while True:
        try:
            result = check()
            if result:
                return result
        except (OSError, ValueError):
            pass
        if time.monotonic() > until:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


class WebDriver:
    def __init__(self, profile):
        self.port = free_port()
        self.process = subprocess.Popen(["chromedriver", f"--port={self.port}"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.url = f"http://127.0.0.1:{self.port}"
        wait_for(lambda: request("GET", self.url + "/status", timeout=2)["value"]["ready"],
                 RUN_LIMIT, "chromedriver")
        args = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", f"--user-data-dir={profile}", "--window-size=1280,800"]
        session = request("POST", self.url + "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": "/usr/bin/chromium", "args": args}}}})
        self.session = self.url + "/session/" + session["value"]["sessionId"]

    def go(self, url):
        request("POST", self.session + "/url", {"url": url})

    def run(self, script):
        return request("POST", self.session + "/execute/sync",
                       {"script": script, "args": []})["value"]

    def screenshot(self, path):
        png = base64.b64decode(request("GET", self.session + "/screenshot")["value"])
        with open(path, "wb") as file:
            file.write(png)

    def close(self):
        try:
            request("DELETE", self.session, timeout=10)
        finally:
            self.process.terminate()
            self.process.wait(timeout=10)


ROWS = """return Array.from(document.querySelectorAll('#devices tr')).map(
    row => [row.className, row.querySelector('.address').textContent,
            row.cells[2].textContent, row.cells[3].textContent]);"""

SUMMARY = "return document.getElementById('summary').textContent;"

# Per up row: the CPU line's newest height (of the sparkline's 16) beside
# the CPU value.
CPU_LINES = """return Array.from(document.querySelectorAll('#devices tr.up')).map(row => {
    const points = row.cells[2].querySelector('polyline').getAttribute('points').trim();
    const newest = points.split(' ').pop();
    return [Number(newest.split(',')[1]), parseFloat(row.cells[2].textContent)];
});"""

# The spread in height of a memory line the page draws from a minute of
# 1 MiB of noise on 10 GB of 25 GB, and of one from 0 to 25 GB.
USAGE_SPREADS = """const spread = values => {
    const points = values.map((value, i) => [1000 + i, value]);
    const line = spark(points, 1000 + values.length, usageScale(points, 25e9));
    const heights = line.querySelector('polyline').getAttribute('points').split(' ')
        .map(point => Number(point.split(',')[1]));
    return Math.max.apply(null, heights) - Math.min.apply(null, heights);
};
const noise = [];
for (let i = 0; i < 60; i++) noise.push(10e9 + (i % 2) * 1048576);
return [spread(noise), spread([0, 25e9])];"""

# The values whose text takes more than one line.
WRAPPED = """return Array.from(document.querySelectorAll('#devices td.value, td.age, td.query'))
    .filter(cell => {
      const range = document.createRange();
      range.selectNodeContents(cell.firstChild);
      return range.getClientRects().length > 1;
    }).map(cell => cell.textContent);"""


def main():
    ovra_monitor, monitor_device, flooding_device, output = sys.argv[1:5]
    processes = []
    driver = None
    try:
        devices = []
        for host in ("127.0.0.31", "127.0.0.32", "127.0.0.33"):
            port = free_port(pair=True)
            processes.append(subprocess.Popen(
                [monitor_device, "--bind", host, "--port", str(port), "--interval", "1"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            devices.append(f"{host}:{port}")
        port = free_port(pair=True)
        flood = subprocess.Popen([flooding_device, "127.0.0.34", str(port), str(FLOOD_BYTES)],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        processes.append(flood)
        flood.stdout.readline()  # "serving …": it listens
        devices.append(f"127.0.0.34:{port}")
        listen = free_port()
        command = [ovra_monitor, "export", "--listen", f"127.0.0.1:{listen}", "--timeout", "500"]
        for device in devices:
            command += ["--device", device]
        processes.append(subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))
        page = f"http://127.0.0.1:{listen}/"
        wait_for(lambda: urllib.request.urlopen(page, timeout=2).status == 200, RUN_LIMIT,
                 "the exporter")

        # Chromium writes into its profile until it has quit: the driver is
        # closed before the profile goes, and on a failure the profile's
        # removal must not hide the failure.
        with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
            driver = WebDriver(profile)
            driver.go(page)

            def all_up():
                rows = driver.run(ROWS)
                return len(rows) == 4 and rows[0][0] == "down" and all(
                    row[0] == "up" and re.match(r"\d+\.\d % of \d+", row[2])
                    and re.match(r"[\d.]+ \w+ / [\d.]+ \w+ \(\d+ %\)", row[3])
                    for row in rows[1:]) and rows
            rows = wait_for(all_up, RUN_LIMIT, "three rows up with numbers, the flood down")
            # Down first; within a state, the order of the device list.
            assert [row[1] for row in rows] == [devices[3]] + devices[:3], rows
            assert driver.run(SUMMARY) == "3 up · 1 down · 0 stale", driver.run(SUMMARY)
            # CPU on 0-100 %; memory on at least 5 % of the total, so that
            # noise stays flat and the whole range still fills the height.
            for cpu_y, cpu in driver.run(CPU_LINES):
                assert abs(cpu_y - (15 - 14 * cpu / 100)) < 0.2, (cpu_y, cpu)
            noise, whole = driver.run(USAGE_SPREADS)
            assert noise < 0.1 and whole == 14, (noise, whole)
            wrapped = driver.run(WRAPPED)
            assert not wrapped, f"values wrap at 1280 px: {wrapped}"

            # Marks this page: a reload would lose the mark.
            driver.run("window.notReloaded = true; return null;")
            processes[1].terminate()
            processes[1].wait(timeout=10)
            stopped = time.monotonic()
            wait_for(lambda: [row[1] for row in driver.run(ROWS) if row[0] == "down"] ==
                     [devices[1], devices[3]], RUN_LIMIT, "the stopped row down, first")
            took = time.monotonic() - stopped
            assert driver.run("return window.notReloaded === true;"), "the page reloaded"
            screenshot = os.path.join(output, "live_page.png")
            driver.screenshot(screenshot)
            print(f"row down {took:.1f} s after the device stopped; screenshot {screenshot}")
            assert took <= TURNS_DOWN_WITHIN, f"the row turned down after {took:.1f} s"
            rows = driver.run(ROWS)
            assert [row[0] for row in rows] == ["down", "down", "up", "up"], rows
            assert [row[1] for row in rows] == [devices[1], devices[3], devices[0],
                                                devices[2]], rows
            assert driver.run(SUMMARY) == "2 up · 2 down · 0 stale", driver.run(SUMMARY)
            driver.close()
            driver = None
    finally:
        if driver is not None:
            driver.close()
        for process in processes:
            process.terminate()
            process.wait(timeout=10)
    print("ok")


if __name__ == "__main__":
    main()
