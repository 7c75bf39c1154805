"""The JSON API of `taledeck serve`: what it refuses, and one worker in order."""
import http.client
import json
import os
import re
import signal
import socket
import subprocess
import threading
import time
import unittest
import urllib.parse

from serve_fixture import Folder, Server, make_mp3, make_player, list_stories, run, small_temp_folder, ENTRIES_BEFORE_SLOT_2


class SharedServer(unittest.TestCase):
    """One player, one short story and one server for all tests of a class."""

    @classmethod
    def setUpClass(cls):
        cls.folder = Folder()
        cls.image = make_player(cls.folder.path)
        cls.mp3 = make_mp3(cls.folder.path, 2)
        cls.server = Server(cls.image, cls.folder.path)

    @classmethod
    def tearDownClass(cls):
        code, err = cls.server.stop()
        cls.folder.close()
        assert code == 0, err


class Refusals(SharedServer):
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

    def test_an_upload_larger_than_the_temporary_folder_is_refused_unread(self):
        headers = {'Host': self.own_host(), 'X-Taledeck-Token': self.server.token,
                   'Content-Type': 'application/octet-stream', 'Content-Length': str(10 ** 15)}
        status, body = self.raw('POST', '/api/stories/2/audio?name=big.wav', headers)
        self.assertEqual(status, 413)
        self.assertRegex(body['error'], r'^the upload needs 1000000000 MB and the temporary folder .+ has [0-9.]+ MB free')
        self.assertNotRegex(body['error'], r'taledeck-serve-[0-9]')

    def test_an_upload_that_stops_short_is_the_clients_fault(self):
        before = list_stories(self.image, self.folder.path)
        head = ('POST /api/stories/2/audio?name=cut.mp3 HTTP/1.1\r\nHost: %s\r\nX-Taledeck-Token: %s\r\n'
                'Content-Type: application/octet-stream\r\n' % (self.own_host(), self.server.token)).encode()
        chunk = b'3e8\r\n' + b'x' * 1000 + b'\r\n'
        cases = [
            (b'Content-Length: 5000\r\n\r\n' + b'x' * 1000, 1000),   # fewer bytes than announced
            (b'Transfer-Encoding: chunked\r\n\r\n' + chunk * 2, 2000),  # no last chunk
            (b'Transfer-Encoding: chunked\r\n\r\n' + chunk + b'3e8\r\n' + b'x' * 300, 1300),  # within a chunk
        ]
        # The client stays, silent: the server gives up on the rest after its
        # read timeout and answers. All at once, to wait for that only once.
        socks = []
        for rest, _ in cases:
            sock = socket.create_connection(('127.0.0.1', self.server.port), timeout=60)
            sock.sendall(head + rest)
            socks.append(sock)
        for sock, (rest, arrived) in zip(socks, cases):
            with sock:
                res = http.client.HTTPResponse(sock)
                res.begin()
                body = json.loads(res.read())
            self.assertEqual(res.status, 400, (rest[:40], body))
            self.assertIn('the upload was cut off', body['error'])
            if arrived % 1000 == 0:
                self.assertIn('after %d bytes' % arrived, body['error'])
        self.assertEqual(list_stories(self.image, self.folder.path), before)
        # The server still answers, and kept no part of the cut uploads.
        self.assertEqual(self.server.request('GET', '/api/stories')[0], 200)
        self.assertIn(self.server.work_files(), [[], None])

    def test_rename_takes_the_title_from_the_query_a_form_or_json(self):
        if not self.server.json('GET', '/api/features')[1]['rename']:
            self.skipTest("'rename' is not in this version of the host yet")
        with open(self.mp3, 'rb') as f:
            self.assertEqual(self.server.json('POST', '/api/stories/5/audio?name=tale.mp3', f.read())[0], 200)
        form = {'Content-Type': 'application/x-www-form-urlencoded'}
        json_type = {'Content-Type': 'application/json'}
        cases = [
            ('?title=By%20query', None, {}, 200, 'By query'),
            ('', b'title=By+form', form, 200, 'By form'),
            ('', json.dumps({'title': 'By "JSON"'}).encode(), json_type, 200, 'By "JSON"'),
            ('', b'{"title": "No type"}', {}, 200, 'No type'),
            ('', None, {}, 400, 'send ?title=NEW or a JSON body {"title": "NEW"}'),
            ('', b'{"name": "x"}', json_type, 400, 'send ?title=NEW or a JSON body {"title": "NEW"}'),
            ('', b'{"title": 1.5}', json_type, 400, '"title" must be a string'),
            ('', b'{"title": ', json_type, 400, 'not a JSON object'),
            ('?title=', None, {}, 400, 'the new title is empty'),
        ]
        for query, body, headers, status, expected in cases:
            got, answer = self.server.json('POST', '/api/stories/5/rename' + query, body if body is not None else b'',
                                           headers)
            self.assertEqual(got, status, (query, body, answer))
            if status == 200:
                story = [s for s in list_stories(self.image, self.folder.path)['stories'] if s.get('slot') == 5][0]
                self.assertEqual(story.get('title', story.get('name')), expected)
            else:
                self.assertIn(expected, answer['error'])

    def test_a_failed_upload_names_the_file_not_the_servers_copy(self):
        before = list_stories(self.image, self.folder.path)
        for name in ['Broken tale.wav', 'noise.mp3']:
            status, body = self.server.json('POST', '/api/stories/7/audio?' + urllib.parse.urlencode({'name': name}),
                                            b'RIFF\x24\0\0\0WAVEfmt ' + os.urandom(3000))
            self.assertGreaterEqual(status, 400, body)
            self.assertIn(name, body['error'])
            text = json.dumps(body)
            for leak in ['taledeck-serve-', 'upload-', self.folder.path]:
                self.assertNotIn(leak, text)
        self.assertEqual(list_stories(self.image, self.folder.path), before)

    def test_empty_entries_are_left_out_unless_asked_for(self):
        # A put beyond the last slot fills the slots between with empty entries.
        with open(self.mp3, 'rb') as f:
            self.assertEqual(self.server.json('POST', '/api/stories/12/audio?name=far.mp3', f.read())[0], 200)
        shown = self.server.json('GET', '/api/stories')[1]['stories']
        every = self.server.json('GET', '/api/stories?all=1')[1]['stories']
        self.assertTrue(shown)
        self.assertTrue(all(s['empty'] is False and s['size'] > 0 and s['title'] for s in shown), shown)
        self.assertIn(12, [s['slot'] for s in shown])
        self.assertEqual([s['position'] for s in every if not s['empty']], [s['position'] for s in shown])
        self.assertTrue([s for s in every if s['empty'] and s['slot'] == 11], every)
        self.assertNotIn(11, [s['slot'] for s in shown])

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


def make_wav(path, seconds):
    """A 48 kHz stereo WAV: 192 kB a second, a large upload for a small story."""
    subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=300:duration=%g' % seconds,
                    '-ac', '2', '-ar', '48000', path], check=True)
    return path


class UploadsBoundByTheTemporaryFolder(unittest.TestCase):
    """Uploads are bounded by where they are kept, not by the player's free space."""

    def setUp(self):
        self.folder = Folder()
        self.image = make_player(self.folder.path)
        self.server = None

    def tearDown(self):
        if self.server:
            code, err = self.server.stop()
            self.assertEqual(code, 0, err)
        self.folder.close()

    def test_a_wav_larger_than_the_players_free_space_goes_on_as_a_small_story(self):
        self.server = Server(self.image, self.folder.path)
        free = self.server.json('GET', '/api/status')[1]['free']
        wav = make_wav(os.path.join(self.folder.path, 'long tale.wav'), 60)
        self.assertGreater(os.path.getsize(wav), free)
        with open(wav, 'rb') as f:
            status, body = self.server.json('POST', '/api/stories/2/audio?name=long%20tale.wav', f.read())
        self.assertEqual(status, 200, body)
        story = list_stories(self.image, self.folder.path)['stories'][ENTRIES_BEFORE_SLOT_2]
        self.assertEqual(story.get('title', story.get('name')), 'long tale')
        self.assertLess(story['size'], free // 10)

    def test_an_upload_beyond_the_temporary_folders_room_is_cut_off(self):
        temp = os.path.join(self.folder.path, 'small-tmp')
        # 40 MB, of which --upload-margin keeps 24 MiB: at most about 15 MB an upload.
        prefix = small_temp_folder(temp, 40)
        if not prefix:
            self.skipTest('no tmpfs can be mounted here (unshare --map-root-user --mount fails)')
        self.server = Server(self.image, self.folder.path, ['--upload-margin', '24'], env={'TMPDIR': temp},
                             prefix=prefix)
        headers = {'X-Taledeck-Token': self.server.token, 'Content-Type': 'application/octet-stream'}
        conn = http.client.HTTPConnection('127.0.0.1', self.server.port, timeout=60)
        conn.putrequest('POST', '/api/stories/2/audio?name=big.wav')
        for k, v in {**headers, 'Transfer-Encoding': 'chunked'}.items():
            conn.putheader(k, v)
        conn.endheaders()
        chunk = b'\0' * (1 << 20)
        try:
            for _ in range(24):
                conn.send(b'%x\r\n' % len(chunk) + chunk + b'\r\n')
            conn.send(b'0\r\n\r\n')
        except (BrokenPipeError, ConnectionResetError):
            pass
        res = conn.getresponse()
        body = json.loads(res.read())
        conn.close()
        self.assertEqual(res.status, 413)
        self.assertRegex(body['error'], r'^the upload is larger than the room for it: the temporary folder %s has '
                         r'4[12] MB free, of which 25 MB stay free for converting it$' % re.escape(temp))
        # The cut upload is gone, seen from inside the server's own mounts.
        inside = '/proc/%d/root%s' % (self.server.proc.pid, temp)
        work = [d for d in os.listdir(inside) if d.startswith('taledeck-serve-')]
        self.assertEqual(len(work), 1)
        self.assertEqual(os.listdir(os.path.join(inside, work[0])), [])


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
        names = [s['title'] for s in list_stories(self.image, self.folder.path)['stories']]
        self.assertEqual(names[31:33], ['long', 'short'])

    def test_the_page_and_the_command_line_change_the_player_side_by_side(self):
        server = Server(self.image, self.folder.path)
        results = {}
        page = threading.Thread(target=self.put, args=(server, 2, self.long, results))
        page.start()
        # Renames from the command line for as long as the page's put runs,
        # through its conversion and its write.
        renamed = []
        while page.is_alive() or not renamed:
            title = 'cli%03d' % len(renamed)
            r = run(['--image', self.image, 'rename', '--position', '0', title], self.folder.path, check=False)
            self.assertEqual(r.returncode, 0, r.stderr)
            renamed.append(title)
        page.join()
        code, err = server.stop()
        self.assertEqual(code, 0, err)
        self.assertEqual(results[2][0], 200, results[2])
        titles = [s['title'] for s in list_stories(self.image, self.folder.path)['stories']]
        self.assertEqual(titles[0], renamed[-1])
        self.assertEqual(titles[31], 'long')
        deep = run(['--image', self.image, 'flash', 'check', '--deep'], self.folder.path, check=False)
        self.assertEqual(deep.returncode, 0, deep.stdout + deep.stderr)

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
            names = [s['title'] for s in list_stories(self.image, self.folder.path)['stories']]
            self.assertEqual(names, ['e%02d' % i for i in range(31)])
            # A damaged backup is refused and changes nothing.
            status, body = server.json('POST', '/api/restore?name=bad.backup', backup[: len(backup) // 2])
            self.assertGreaterEqual(status, 400)
            self.assertTrue(body['error'])
            self.assertEqual([s['title'] for s in list_stories(self.image, self.folder.path)['stories']], names)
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
        names = [s['title'] for s in list_stories(self.image, self.folder.path)['stories']]
        self.assertEqual(names[31], 'long')
        self.assertEqual([n for n in os.listdir(self.folder.path) if n.startswith('taledeck-serve-')], [])


class Batch(SharedServer):
    """Files sent ahead, then planned and put as one change."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        with open(cls.mp3, 'rb') as f:
            cls.audio = f.read()

    def upload(self, name, data=None):
        status, body = self.server.json('POST', '/api/uploads?' + urllib.parse.urlencode({'name': name}),
                                        self.audio if data is None else data)
        self.assertEqual(status, 201, body)
        return body['upload']

    def post(self, path, body):
        return self.server.json('POST', path, json.dumps(body).encode(), {'Content-Type': 'application/json'})

    def finished(self, job):
        deadline = time.time() + 120
        while time.time() < deadline:
            status, record = self.server.json('GET', '/api/jobs/%d' % job)
            self.assertEqual(status, 200, record)
            if record['state'] in ('done', 'failed'):
                return record
            time.sleep(0.1)
        self.fail('the job did not end')

    def test_two_files_are_planned_and_put_as_one_change(self):
        ids = [self.upload('First tale.mp3'), self.upload('Second.mp3')]
        status, plan = self.post('/api/batch/plan', {'uploads': ids, 'first_slot': 40})
        self.assertEqual(status, 200, plan)
        self.assertEqual([(s['upload'], s['name'], s['slot'], s['title'], s['replaces']) for s in plan['stories']],
                         [(ids[0], 'First tale.mp3', 40, 'First tale', None), (ids[1], 'Second.mp3', 41, 'Second', None)])
        self.assertTrue(plan['fits'])
        self.assertEqual(plan['free_bytes_after'],
                         plan['free_bytes_before'] - sum(s['estimated_bytes'] for s in plan['stories']))
        before = list_stories(self.image, self.folder.path)
        status, job = self.post('/api/batch', {'uploads': ids, 'first_slot': 40})
        self.assertEqual(status, 202, job)
        self.assertEqual((job['kind'], job['label']), ('put', 'put 2 stories'))
        record = self.finished(job['id'])
        self.assertEqual((record['state'], record['percent'], record['result']['failed']), ('done', 100, []))
        self.assertEqual([(s['upload'], s['file'], s['slot']) for s in record['result']['stories']],
                         [(ids[0], 'First tale.mp3', 40), (ids[1], 'Second.mp3', 41)])
        stories = self.server.json('GET', '/api/stories')[1]['stories']
        self.assertEqual([s['title'] for s in stories if s['slot'] in (40, 41)], ['First tale', 'Second'])
        # One change: one undo step takes both out again.
        status, _ = self.server.json('POST', '/api/undo')
        self.assertEqual(status, 200)
        self.assertEqual(list_stories(self.image, self.folder.path), before)
        # The uploads went with the change.
        self.assertEqual(self.post('/api/batch/plan', {'uploads': ids[:1], 'first_free': True})[0], 404)
        self.assertIn(self.server.work_files(), [[], None])

    def test_a_file_that_fails_is_in_the_result_with_its_reason(self):
        good = self.upload('good.mp3')
        bad = self.upload('Broken tale.wav', b'RIFF\x24\0\0\0WAVEfmt ' + os.urandom(3000))
        status, plan = self.post('/api/batch/plan', {'uploads': [bad, good], 'first_free': True, 'codec': 'quarn'})
        self.assertEqual(status, 200, plan)
        self.assertEqual([s['upload'] for s in plan['stories']], [good])
        self.assertEqual([(f['upload'], f['name']) for f in plan['failed']], [(bad, 'Broken tale.wav')])
        status, job = self.post('/api/batch', {'uploads': [bad, good], 'first_free': True, 'codec': 'quarn'})
        self.assertEqual(status, 202, job)
        record = self.finished(job['id'])
        self.assertEqual(record['state'], 'done', record)
        result = record['result']
        self.assertEqual([(s['upload'], s['codec']) for s in result['stories']], [(good, 'quarn')])
        self.assertEqual([(f['upload'], f['file']) for f in result['failed']], [(bad, 'Broken tale.wav')])
        self.assertTrue(result['failed'][0]['reason'])
        text = json.dumps([plan, record])
        for leak in ['taledeck-serve-', 'up-', self.folder.path]:
            self.assertNotIn(leak, text)
        self.assertIn(self.server.work_files(), [[], None])

    def test_unknown_uploads_and_bad_requests_are_refused(self):
        known = self.upload('kept.mp3')
        cases = [
            ({'uploads': ['0123456789abcdef'], 'first_slot': 2}, 404),
            ({'uploads': [known, '0123456789abcdef'], 'first_free': True}, 404),
            ({'uploads': [], 'first_slot': 2}, 400),
            ({'uploads': [known, known], 'first_slot': 2}, 400),
            ({'uploads': [known]}, 400),
            ({'uploads': [known], 'first_slot': 2, 'first_free': True}, 400),
            ({'uploads': [known], 'first_slot': 65}, 400),
            ({'uploads': [known, '0123456789abcdef'], 'first_slot': 64}, 400),  # past the last slot
            ({'uploads': [known], 'first_slot': 2, 'codec': 'flac'}, 400),
            ('not json', 400),
        ]
        before = list_stories(self.image, self.folder.path)
        for body, expected in cases:
            for path in ['/api/batch/plan', '/api/batch']:
                data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
                status, answer = self.server.json('POST', path, data, {'Content-Type': 'application/json'})
                self.assertEqual(status, expected, (path, body, answer))
                self.assertTrue(answer['error'])
        # What only the host refuses: at once for a plan, as the change's end.
        body = {'uploads': [known], 'first_slot': 2, 'rate': 7}
        status, answer = self.post('/api/batch/plan', body)
        self.assertEqual(status, 400, answer)
        self.assertIn('ORLA takes --rate', answer['error'])
        status, job = self.post('/api/batch', body)
        self.assertEqual(status, 202, job)
        record = self.finished(job['id'])
        self.assertEqual((record['state'], record['status']), ('failed', 400), record)
        self.assertEqual(list_stories(self.image, self.folder.path), before)
        known = self.upload('kept.mp3')
        for name in ['../x.mp3', '', 'a\nb.mp3']:
            self.assertEqual(self.server.json('POST', '/api/uploads?' + urllib.parse.urlencode({'name': name}),
                                              self.audio)[0], 400, name)
        self.assertEqual(self.server.request('DELETE', '/api/uploads/' + known)[0], 204)
        self.assertEqual(self.server.request('DELETE', '/api/uploads/' + known)[0], 404)
        self.assertIn(self.server.work_files(), [[], None])

    def test_at_most_64_uploads_are_kept(self):
        ids = []
        try:
            for _ in range(64):
                ids.append(self.upload('tiny.mp3', b'x'))
            status, body = self.server.json('POST', '/api/uploads?name=more.mp3', b'x')
            self.assertEqual(status, 429)
            self.assertIn('at most 64', body['error'])
        finally:
            for i in ids:
                self.server.request('DELETE', '/api/uploads/' + i)
        self.assertEqual(self.server.request('DELETE', '/api/uploads/' + self.upload('more.mp3', b'x'))[0], 204)


if __name__ == '__main__':
    unittest.main()
