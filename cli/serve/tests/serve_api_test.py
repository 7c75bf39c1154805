"""The JSON API of `taledeck serve`: what it refuses, and one worker in order."""
import http.client
import json
import os
import signal
import threading
import time
import unittest
import urllib.parse

from serve_fixture import Folder, Server, make_mp3, make_player, list_stories


class Refusals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Folder()
        cls.image = make_player(cls.folder.path)
        cls.mp3 = make_mp3(cls.folder.path, 2)
        cls.server = Server(cls.image, cls.folder.path, ['--upload-margin', '0'])

    @classmethod
    def tearDownClass(cls):
        code, err = cls.server.stop()
        cls.folder.close()
        assert code == 0, err

    def raw(self, method, path, headers, body=None):
        conn = http.client.HTTPConnection('127.0.0.1', self.server.port, timeout=60)
        conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for k, v in headers.items():
            conn.putheader(k, v)
        conn.endheaders(body)
        res = conn.getresponse()
        data = res.read()
        conn.close()
        return res.status, json.loads(data) if data else {}

    def own_host(self):
        return '127.0.0.1:%d' % self.server.port

    def test_token_is_needed_on_every_request(self):
        for path in ['/api/status', '/api/stories', '/api/queue', '/', '/app.js', '/api/stories/2/file']:
            status, body = self.server.request('GET', path, token=False)
            self.assertEqual(status, 401, path)
            self.assertIn('token', json.loads(body)['error'])
        status, _ = self.server.request('GET', '/api/status', headers={'X-Taledeck-Token': 'x' * 32}, token=False)
        self.assertEqual(status, 401)
        self.assertEqual(self.server.request('GET', '/api/stories')[0], 200)
        self.assertEqual(self.server.request('GET', '/api/stories?token=' + self.server.token, token=False)[0], 200)

    def test_foreign_host_and_origin_are_refused(self):
        token = {'X-Taledeck-Token': self.server.token}
        cases = [
            ('GET', '/api/stories', {'Host': 'rebound.example:%d' % self.server.port}),
            ('GET', '/api/stories', {'Host': '127.0.0.1:1'}),
            ('GET', '/api/stories', {}),  # no Host at all
            ('POST', '/api/check', {'Host': self.own_host(), 'Origin': 'http://evil.example'}),
            ('POST', '/api/check', {'Host': self.own_host(), 'Origin': 'http://localhost:1'}),
            ('DELETE', '/api/stories/2', {'Host': self.own_host(), 'Sec-Fetch-Site': 'cross-site'}),
        ]
        before = list_stories(self.image, self.folder.path)
        for method, path, headers in cases:
            status, body = self.raw(method, path, {**token, **headers})
            self.assertEqual(status, 403, (method, headers))
            self.assertTrue(body['error'])
        self.assertEqual(list_stories(self.image, self.folder.path), before)
        status, body = self.raw('POST', '/api/check', {**token, 'Host': 'localhost:%d' % self.server.port,
                                                       'Origin': 'http://localhost:%d' % self.server.port,
                                                       'Content-Length': '0'})
        self.assertEqual(status, 200)
        self.assertIn('healthy', body)

    def test_oversized_upload_is_refused_before_and_while_reading(self):
        free = self.server.json('GET', '/api/status')[1]['free']
        headers = {'Host': self.own_host(), 'X-Taledeck-Token': self.server.token,
                   'Content-Type': 'application/octet-stream'}
        # Declared too large: refused without reading the body.
        status, body = self.raw('POST', '/api/stories/2/audio?name=big.wav',
                                {**headers, 'Content-Length': str(free + 1)})
        self.assertEqual(status, 413)
        self.assertIn('free space', body['error'])
        # Sent in chunks without a length: cut off at the limit.
        conn = http.client.HTTPConnection('127.0.0.1', self.server.port, timeout=60)
        conn.putrequest('POST', '/api/stories/2/audio?name=big.wav', skip_host=True)
        for k, v in {**headers, 'Transfer-Encoding': 'chunked'}.items():
            conn.putheader(k, v)
        conn.endheaders()
        chunk = b'\0' * (1 << 20)
        try:
            for _ in range(free // len(chunk) + 2):
                conn.send(b'%x\r\n' % len(chunk) + chunk + b'\r\n')
            conn.send(b'0\r\n\r\n')
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.assertEqual(conn.getresponse().status, 413)
        conn.close()
        leftovers = [n for n in os.listdir(self.folder.path) if n.startswith('taledeck-serve-')]
        for d in leftovers:
            self.assertEqual([n for n in os.listdir(os.path.join(self.folder.path, d)) if 'upload' in n], [])

    def test_paths_in_file_names_are_refused(self):
        before = list_stories(self.image, self.folder.path)
        with open(self.mp3, 'rb') as f:
            data = f.read()
        for name in ['../../story.mp3', '/tmp/story.mp3', 'dir\\story.mp3', '..', '', 'a\nb.mp3']:
            status, body = self.server.json('POST', '/api/stories/2/audio?' + urllib.parse.urlencode(
                {'name': name}), data)
            self.assertEqual(status, 400, name)
            self.assertTrue(body['error'])
        self.assertEqual(list_stories(self.image, self.folder.path), before)

    def test_bad_slots_and_codecs_are_refused(self):
        for path in ['/api/stories/0/audio?name=a.mp3', '/api/stories/65/audio?name=a.mp3',
                     '/api/stories/2/audio?name=a.mp3&codec=flac', '/api/stories/2/audio?name=a.mp3&rate=x']:
            self.assertEqual(self.server.json('POST', path, b'x')[0], 400, path)
        self.assertEqual(self.server.request('GET', '/../etc/passwd')[0], 404)
        self.assertEqual(self.server.request('GET', '/api/nothing')[0], 404)


class OneWorker(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()
        self.image = make_player(self.folder.path)
        self.long = make_mp3(self.folder.path, 90, 'long.mp3')
        self.short = make_mp3(self.folder.path, 2, 'short.mp3')

    def tearDown(self):
        self.folder.close()

    def events(self, server, into, stop):
        conn = http.client.HTTPConnection('127.0.0.1', server.port, timeout=120)
        conn.request('GET', '/api/events', headers={'X-Taledeck-Token': server.token})
        res = conn.getresponse()
        while not stop.is_set():
            line = res.fp.readline()
            if not line:
                break
            if line.startswith(b'data: '):
                into.append(json.loads(line[6:]))
        conn.close()

    def put(self, server, slot, path, results):
        with open(path, 'rb') as f:
            results[slot] = server.json('POST', '/api/stories/%d/audio?name=%s' % (slot, os.path.basename(path)),
                                        f.read())

    def test_two_changes_at_once_run_in_order_and_the_second_waits(self):
        server = Server(self.image, self.folder.path)
        events, stop = [], threading.Event()
        reader = threading.Thread(target=self.events, args=(server, events, stop), daemon=True)
        reader.start()
        results = {}
        first = threading.Thread(target=self.put, args=(server, 2, self.long, results))
        first.start()
        deadline = time.time() + 60
        while not any(e.get('state') == 'running' for e in events) and time.time() < deadline:
            time.sleep(0.02)
        self.put(server, 3, self.short, results)
        first.join()
        stop.set()
        code, err = server.stop()
        self.assertEqual(code, 0, err)
        self.assertEqual(results[2][0], 200, results[2])
        self.assertEqual(results[3][0], 200, results[3])
        jobs = [e for e in events if 'id' in e]
        first_id = next(e['id'] for e in jobs if e['label'].startswith('put "long.mp3"'))
        second_id = next(e['id'] for e in jobs if e['label'].startswith('put "short.mp3"'))
        order = [(e['id'], e['state']) for e in jobs]
        def at(job, state):
            return next(i for i, (j, s) in enumerate(order) if j == job and s == state)
        # The second was shown waiting while the first ran, and started after it ended.
        self.assertLess(at(second_id, 'waiting'), at(first_id, 'done'))
        self.assertLess(at(first_id, 'done'), at(second_id, 'running'))
        percents = [e['percent'] for e in jobs if e['id'] == first_id and e['state'] == 'running']
        self.assertTrue(any(0 < p < 100 for p in percents), percents)
        names = [s['name'] for s in list_stories(self.image, self.folder.path)['stories']]
        self.assertEqual(names[31:33], ['long', 'short'])

    def test_backup_and_restore_put_the_player_back(self):
        server = Server(self.image, self.folder.path)
        try:
            features = server.json('GET', '/api/features')[1]
            if not (features['backup'] and features['restore']):
                self.skipTest('backup and restore are not in this version of the host yet')
            status, backup = server.request('GET', '/api/backup')
            self.assertEqual(status, 200, backup)
            with open(self.short, 'rb') as f:
                self.assertEqual(server.json('POST', '/api/stories/2/audio?name=short.mp3', f.read())[0], 200)
            self.assertEqual(len(list_stories(self.image, self.folder.path)['stories']), 32)
            status, body = server.json('POST', '/api/restore?name=player.backup', backup)
            self.assertEqual(status, 200, body)
            names = [s['name'] for s in list_stories(self.image, self.folder.path)['stories']]
            self.assertEqual(names, ['e%02d' % i for i in range(31)])
            # A damaged backup is refused and changes nothing.
            status, body = server.json('POST', '/api/restore?name=bad.backup', backup[: len(backup) // 2])
            self.assertGreaterEqual(status, 400)
            self.assertTrue(body['error'])
            self.assertEqual([s['name'] for s in list_stories(self.image, self.folder.path)['stories']], names)
        finally:
            code, err = server.stop()
            self.assertEqual(code, 0, err)

    def test_ctrl_c_lets_the_running_change_finish(self):
        server = Server(self.image, self.folder.path)
        results = {}
        put = threading.Thread(target=self.put, args=(server, 2, self.long, results))
        put.start()
        deadline = time.time() + 60
        while time.time() < deadline:
            if json.loads(server.request('GET', '/api/queue')[1])['running']:
                break
            time.sleep(0.02)
        server.proc.send_signal(signal.SIGINT)
        code, err = server.stop()
        put.join()
        self.assertEqual(code, 0, err)
        self.assertEqual(results[2][0], 200, results[2])
        names = [s['name'] for s in list_stories(self.image, self.folder.path)['stories']]
        self.assertEqual(names[31], 'long')
        self.assertEqual([n for n in os.listdir(self.folder.path) if n.startswith('taledeck-serve-')], [])


if __name__ == '__main__':
    unittest.main()
