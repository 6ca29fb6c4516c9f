"""Starts NDXServer on loopback in a data folder of its own, with the sample guide moved
to today, for the tests that drive the real program (framing check, browser)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import concurrent.futures
import fcntl
import json
import queue
import threading


def browser_folder(source_root, work, script):
    """Makes WORK the folder of the browser script SCRIPT and installs playwright-core (npm ci
    from the committed lock file) once into WORK's parent, shared by every browser test of
    this build folder: node finds it there from each test's folder. The install runs under a
    lock, so tests starting together wait for the first one's. Returns the environment."""
    here = os.path.join(source_root, "webserver/tests/browser")
    shared = os.path.dirname(os.path.abspath(work))
    os.makedirs(work, exist_ok=True)
    for f in (script, "browser_jobs.js"):
        shutil.copy(os.path.join(here, f), work)
    env = dict(os.environ, PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD="1")
    with open(os.path.join(shared, ".npm-install.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(shared, "node_modules", "playwright-core", "package.json")):
            for f in ("package.json", "package-lock.json"):
                shutil.copy(os.path.join(here, f), shared)
            subprocess.run([shutil.which("npm"), "ci", "--no-audit", "--no-fund"], cwd=shared, env=env, check=True)
    return env


def start(stage, tools, source_root, extra_env=None, guide=True, before=None, args=()):
    home = tempfile.mkdtemp(prefix="ndxweb-", dir=os.environ.get("TMPDIR"))
    env = dict(os.environ)
    env["NDX_HOME"] = home
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    env.update(extra_env or {})
    if guide:
        shifted = os.path.join(home, "SampleGuide.xml")
        subprocess.run([sys.executable, os.path.join(source_root, "webserver/tools/shift-guide.py"),
                        os.path.join(source_root, "resources/Guide/SampleGuide.xml"), shifted], check=True)
        subprocess.run([os.path.join(tools, "ndx-web-guide"), shifted, os.path.join(home, "data")], env=env,
                       check=True, stdout=subprocess.DEVNULL)
    if before:
        before(env)
    proc = subprocess.Popen([os.path.join(stage, "NDXServer"), "-bind", "127.0.0.1", "-port", "0"] + list(args), env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if not m:
        proc.kill()
        raise RuntimeError("NDXServer did not start: %r" % line)
    return proc, int(m.group(1)), home


def stop(proc, home):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
    shutil.rmtree(home, ignore_errors=True)


class Browser:
    """One browser for every job of a test (its start is the dearest step): the node script
    SCRIPT in WORK takes the jobs one a line on standard input, as JSON, and ends each with
    the line "job passed" or "job failed"; its output is echoed as it comes."""

    def __init__(self, node, script, work, env):
        self.proc = subprocess.Popen([node, script], cwd=work, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.ends = queue.Queue()
        threading.Thread(target=self._echo, daemon=True).start()

    def _echo(self):
        for line in self.proc.stdout:
            sys.stdout.write(line)
            sys.stdout.flush()
            if line.startswith("job "):
                self.ends.put(line.strip())
        self.ends.put("browser ended")

    def run(self, job):
        """Whether the job passed."""
        try:
            self.proc.stdin.write(json.dumps(job) + "\n")
            self.proc.stdin.flush()
            return self.ends.get(timeout=240) == "job passed"
        except (OSError, queue.Empty):
            print("the browser did not finish the %s job" % job["mode"])
            return False

    def close(self):
        """Whether the browser ended well."""
        try:
            self.proc.stdin.close()
            return self.proc.wait(60) == 0
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            return False



def start_all(starts, end=lambda r: stop(r[0], r[2])):
    """Runs the calls in STARTS at once (a server's start-up mostly waits on its processes)
    and returns their results in order; by default each is start's (proc, port, home). When
    one fails, what the others started is ended with END and its error raised."""
    with concurrent.futures.ThreadPoolExecutor(len(starts)) as pool:
        futures = [pool.submit(s) for s in starts]
        concurrent.futures.wait(futures)
    errors = [f.exception() for f in futures if f.exception()]
    if errors:
        for f in futures:
            if not f.exception():
                end(f.result())
        raise errors[0]
    return [f.result() for f in futures]
