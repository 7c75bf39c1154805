"""A player image, test audio and a running `taledeck serve` for the tests."""
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import tempfile
import urllib.request
import urllib.error

BIN = os.environ.get('TD_BIN_DIR', os.path.join(os.path.dirname(__file__), '../../../build/bin'))
TALEDECK = os.path.join(BIN, 'taledeck')
# The host that serves the page, when it is not this build's own: a command
# line such as "wine .../taledeck.exe" (the Windows host, whose sockets are
# this machine's). Players and files are still made with TALEDECK.
SERVE_HOST = shlex.split(os.environ.get('TD_SERVE_HOST', '')) or [TALEDECK]
OTHER_HOST = 'TD_SERVE_HOST' in os.environ
ARTIFACTS = os.environ.get('TD_ARTIFACTS', os.path.join(tempfile.gettempdir(), 'taledeck-serve-artifacts'))

# Entries below slot 1: the table positions 0 to 29, then slot 1 at 30.
ENTRIES_BEFORE_SLOT_2 = 31


def test_env(folder, extra=None):
    """The host's temporary files and saved states stay in the test's folder."""
    env = dict(os.environ)
    env['TMPDIR'] = folder
    env['TALEDECK_STATE_DIR'] = os.path.join(folder, 'state')
    env.update(extra or {})
    return env


def run(args, cwd, env=None, check=True):
    return subprocess.run([TALEDECK] + args, cwd=cwd, env=env or test_env(cwd), check=check, capture_output=True,
                          text=True)


def make_player(folder, entries=ENTRIES_BEFORE_SLOT_2):
    """An 8 MiB image whose table holds `entries` small entries."""
    image = os.path.join(folder, 'player.img')
    run(['--image', image, 'flash', 'create'], folder)
    stage = os.path.join(folder, 'stage')
    os.makedirs(stage, exist_ok=True)
    for i in range(entries):
        name = os.path.join(stage, 'e%02d.bin' % i)
        with open(name, 'wb') as f:
            f.write(bytes([i]) * 700)
        if i == 30:
            where = ['1']  # slot 1 is position 30
        else:
            where = ['--position', str(i)]
        result = run(['--image', image, 'replace'] + where + [name], stage, test_env(folder), check=False)
        if result.returncode == 2:
            # A host without --position appends for a slot beyond the end.
            result = run(['--image', image, 'replace', '64', name], stage, test_env(folder), check=False)
        if result.returncode != 0:
            raise RuntimeError('cannot make the test player: ' + result.stderr)
    return image


def make_mp3(folder, seconds, name='story.mp3'):
    path = os.path.join(folder, name)
    subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
                    'sine=frequency=330:duration=%g' % seconds, '-ac', '1', '-ar', '44100', '-b:a', '64k', path],
                   check=True)
    return path


def list_stories(image, folder):
    return json.loads(run(['--image', image, 'list', '--json'], folder, test_env(folder)).stdout)


class Server:
    """`taledeck serve` on a free port, stopped with SIGINT."""

    def __init__(self, image, folder, extra=(), env=None, prefix=()):
        full_env = test_env(folder, env)
        self.folder = folder
        self.proc = subprocess.Popen(list(prefix) + SERVE_HOST + ['--image', image, 'serve', '--port', '0'] + list(extra),
                                     cwd=folder, env=full_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        url = None
        for _ in range(5):
            # Wine starts slowly; a pipe's end means the server died.
            line = self.proc.stdout.readline()
            if not line:
                break
            m = re.search(r'http://\S+', line)
            if m:
                url = m.group(0)
                break
        if not url:
            self.proc.kill()
            raise RuntimeError('serve printed no address: ' + self.proc.stderr.read())
        self.url = url
        self.base, self.token = url.split('/?token=')
        self.port = int(self.base.rsplit(':', 1)[1])

    def request(self, method, path, body=None, headers=None, token=True):
        h = {'X-Taledeck-Token': self.token} if token else {}
        h.update(headers or {})
        req = urllib.request.Request(self.base + path, data=body, method=method, headers=h)
        try:
            with urllib.request.urlopen(req, timeout=120) as res:
                return res.status, res.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def json(self, method, path, body=None, headers=None, token=True):
        status, data = self.request(method, path, body, headers, token)
        return status, json.loads(data) if data else {}

    def work_files(self):
        """What the server's work folders in the test's temporary folder hold
        (None for another host: Wine's temporary folder is its own)."""
        if OTHER_HOST:
            return None
        out = []
        for d in os.listdir(self.folder):
            if d.startswith('taledeck-serve-'):
                out += os.listdir(os.path.join(self.folder, d))
        return out

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        try:
            out, err = self.proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        return self.proc.returncode, err


def small_temp_folder(path, megabytes):
    """A command prefix that runs the rest with a tmpfs of that size on `path`
    (in a mount namespace of its own); None where this system allows none."""
    os.makedirs(path, exist_ok=True)
    mount = 'mount -t tmpfs -o size=%dm tmpfs "$0" && exec "$@"' % megabytes
    prefix = ['unshare', '--map-root-user', '--mount', 'sh', '-c', mount, path]
    try:
        probe = subprocess.run(prefix + ['true'], capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return prefix if probe.returncode == 0 else None


class Folder:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix='taledeck-serve-test-')

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


def make_speech(folder, text='Once upon a time a little bear lived in a big green wood.'):
    """Spoken words from espeak-ng, 48 kHz mono as Chromium's fake microphone
    takes them: (the file fed to the microphone, with a second of silence
    before and 1.5 s after the words; the words alone)."""
    raw = os.path.join(folder, 'speech-raw.wav')
    words = os.path.join(folder, 'speech.wav')
    fed = os.path.join(folder, 'speech-fed.wav')
    subprocess.run(['espeak-ng', '-s', '150', '-w', raw, text], check=True, capture_output=True)
    # espeak's own quiet ends go, so that the words alone are the reference.
    subprocess.run(['sox', raw, '-r', '48000', '-c', '1', '-b', '16', words,
                    'silence', '1', '0.02', '1%', 'reverse', 'silence', '1', '0.02', '1%', 'reverse'],
                   check=True, capture_output=True)
    subprocess.run(['sox', words, fed, 'pad', '1', '1.5'], check=True, capture_output=True)
    return fed, words


def wav_samples(data):
    """A 16-bit PCM WAV's bytes as (rate, mono float samples)."""
    import io
    import wave
    import numpy
    with wave.open(io.BytesIO(data)) as w:
        assert w.getsampwidth() == 2, 'not 16-bit PCM'
        frames = numpy.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(float) / 32768
        return w.getframerate(), frames.reshape(-1, w.getnchannels()).mean(axis=1)


def envelope(samples, rate, window=0.02):
    """RMS of each 20 ms window."""
    import numpy
    n = int(rate * window)
    usable = len(samples) // n * n
    return numpy.sqrt((samples[:usable].reshape(-1, n) ** 2).mean(axis=1))


def best_correlation(a, b, max_shift):
    """The highest Pearson correlation of two envelopes, one shifted by up to max_shift windows."""
    import numpy
    best = -1.0
    for shift in range(-max_shift, max_shift + 1):
        x, y = (a[shift:], b) if shift >= 0 else (a, b[-shift:])
        n = min(len(x), len(y))
        if n > 10:
            best = max(best, float(numpy.corrcoef(x[:n], y[:n])[0, 1]))
    return best
