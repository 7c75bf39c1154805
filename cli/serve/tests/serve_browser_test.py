"""The page of `taledeck serve` in headless Chromium, driven by Selenium."""
import base64
import json
import os
import shutil
import tempfile
import time
import unittest
import wave

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import ElementClickInterceptedException, StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

from serve_fixture import (ARTIFACTS, Folder, Server, best_correlation, envelope, list_stories, make_mp3, make_player,
                           make_speech, run, test_env, wav_samples)

WEB_DEPS = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'web-deps')
# Where the README's pictures are written when set (they are made once, by hand).
README_PICTURES = os.environ.get('TD_README_PICTURES')


def chromium():
    for path in [os.environ.get('TD_CHROMIUM'), shutil.which('chromium'), shutil.which('chromium-browser')]:
        if path:
            return path
    raise RuntimeError('chromium is not installed (scripts/setup.sh installs it; or set TD_CHROMIUM)')


def chromedriver():
    for path in [os.environ.get('TD_CHROMEDRIVER'), shutil.which('chromedriver'), '/usr/bin/chromedriver']:
        if path and os.path.exists(path):
            return path
    raise RuntimeError('chromedriver is not installed (scripts/setup.sh installs it; or set TD_CHROMEDRIVER)')


class Page(unittest.TestCase):
    env = None

    def setUp(self):
        self.folder = Folder()
        self.image = make_player(self.folder.path)
        self.mp3 = make_mp3(self.folder.path, 3, 'bear.mp3')
        self.prepare()
        self.server = Server(self.image, self.folder.path, env=self.env)
        self.profile = None
        self.open_browser()

    def open_browser(self, languages=None):
        """A fresh Chromium on the page; `languages` its Accept-Language preference."""
        self.profile = tempfile.mkdtemp(prefix='taledeck-chromium-')
        options = webdriver.ChromeOptions()
        options.binary_location = chromium()
        for arg in ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                    '--disable-background-networking', '--disable-component-update', '--disable-sync',
                    '--user-data-dir=' + self.profile, '--window-size=1280,1100',
                    '--autoplay-policy=no-user-gesture-required'] + self.browser_args():
            options.add_argument(arg)
        if languages:
            # The preference behind Accept-Language and navigator.languages;
            # --lang alone leaves headless Chromium in English.
            options.add_experimental_option('prefs', {'intl.accept_languages': languages})
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        self.driver = webdriver.Chrome(service=Service(chromedriver()), options=options)
        self.driver.get(self.server.url)
        self.wait_for(lambda d: d.find_element(By.TAG_NAME, 'body').get_attribute('data-ready') == '1')

    def close_browser(self, shot=None):
        if shot:
            os.makedirs(ARTIFACTS, exist_ok=True)
            self.driver.save_screenshot(os.path.join(ARTIFACTS, shot + '.png'))
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def browser_args(self):
        """Chromium flags of the class's own."""
        return []

    def prepare(self):
        """What happens to the player before the server starts."""

    def tearDown(self):
        self.close_browser(self._testMethodName)
        code, err = self.server.stop()
        self.folder.close()
        self.assertEqual(code, 0, err)

    def wait_for(self, condition, timeout=60):
        return WebDriverWait(self.driver, timeout, poll_frequency=0.02).until(condition)

    def by_id(self, id_):
        return self.driver.find_element(By.ID, id_)

    def click(self, id_):
        """Clicks a button that a list drawn anew above it may move: retried while something else is under it."""
        for _ in range(100):
            button = self.by_id(id_)
            self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", button)
            try:
                button.click()
                return
            except ElementClickInterceptedException:
                time.sleep(0.05)
        self.by_id(id_).click()

    def press(self, slot, label):
        """Clicks the row's button whose label starts so; the list may be drawn anew meanwhile."""
        selector = '#story-rows tr[data-slot="%d"] button[aria-label^="%s"]' % (slot, label)
        for _ in range(50):
            try:
                self.driver.find_element(By.CSS_SELECTOR, selector).click()
                return
            except StaleElementReferenceException:
                time.sleep(0.05)
        self.fail('the button %s stayed out of reach' % selector)

    def row(self, slot):
        return self.driver.find_element(By.CSS_SELECTOR, '#story-rows tr[data-slot="%d"]' % slot)

    def titles(self):
        # In one step: the list is drawn anew after every change.
        return self.driver.execute_script('''
          return [...document.querySelectorAll('#story-rows tr:not(.free):not(.error-row) th')]
            .map((th) => th.textContent);''')

    def watch_progress(self):
        """From now on, every step of the bar: its label, its value, and whether it was shown."""
        self.driver.execute_script('''
          window.seenProgress = [];
          const bar = document.getElementById('job-progress');
          new MutationObserver(() => window.seenProgress.push(
              [document.getElementById('job-label').textContent, Number(bar.getAttribute('value')),
               !document.getElementById('job').hidden]))
            .observe(bar, {attributes: true, attributeFilter: ['value']});''')

    def put_with_the_form(self, path, slot=None, title=None):
        """Fills the put form (the slot as the page chose it unless given) and sends it."""
        if slot is not None:
            field = self.by_id('put-slot')
            field.clear()
            field.send_keys(str(slot))
        if title is not None:
            self.by_id('put-story-title').send_keys(title)
        self.by_id('put-file').send_keys(path)
        self.by_id('put-button').click()

    def wait_for_the_put(self, slot):
        self.wait_for(lambda d: self.by_id('job-result').text.startswith('Story %d is now' % slot) or
                      self.by_id('put-error').text, timeout=120)

    def put_slot_2(self):
        """Puts the MP3 into slot 2 through the form; the bar's steps on the way."""
        self.watch_progress()
        self.put_with_the_form(self.mp3, 2)
        self.wait_for_the_put(2)
        return self.driver.execute_script('return window.seenProgress')

    def set_viewport(self, width, height):
        """The page as a device of that size shows it (a phone's meta viewport honoured)."""
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': width < 1024})
        self.wait_for(lambda d: d.execute_script('return window.innerWidth') == width)

    def axe_violations(self):
        """What axe-core finds of "serious" or "critical" impact on the page as it is now."""
        source = os.path.join(WEB_DEPS, 'node_modules', 'axe-core', 'axe.min.js')
        if not os.path.exists(source):
            self.fail('axe-core is not installed: run scripts/setup.sh (npm ci in %s)' % WEB_DEPS)
        if not self.driver.execute_script('return !!window.axe'):
            with open(source, encoding='utf-8') as f:
                self.driver.execute_script(f.read())
        self.driver.set_script_timeout(120)
        found = self.driver.execute_async_script('''
          const done = arguments[arguments.length - 1];
          axe.run(document, {resultTypes: ['violations']})
            .then((r) => done(r.violations.map((v) => ({id: v.id, impact: v.impact,
                                                      nodes: v.nodes.map((n) => n.target.join(' '))}))))
            .catch((e) => done([{id: 'axe failed', impact: 'critical', nodes: [String(e)]}]));''')
        return [v for v in found if v['impact'] in ('serious', 'critical')]

    def story_at(self, slot):
        for s in list_stories(self.image, self.folder.path)['stories']:
            if s.get('slot') == slot:
                return s.get('title', s.get('name')), s['size']
        return None, 0


def feature(name):
    """Skips a test while the host lacks a command it needs."""
    def wrap(test):
        def run(self):
            if not self.server.json('GET', '/api/features')[1].get(name):
                self.skipTest("'%s' is not in this version of the host yet" % name)
            test(self)
        run.__name__ = test.__name__
        return run
    return wrap


class PageOfAPlayer(Page):
    def test_the_page_shows_the_player_and_its_stories(self):
        self.assertIn('GD25Q64', self.by_id('device-state').text)
        self.assertIn('free of', self.by_id('space-text').text)
        self.assertEqual(self.titles(), ['e%02d' % i for i in range(31)])
        self.assertEqual(self.row(1).find_element(By.CSS_SELECTOR, 'td').text, '1')
        # Nothing runs: no bar. Slot 1 holds a story: the form offers slot 2.
        self.assertFalse(self.by_id('job').is_displayed())
        self.assertEqual(self.by_id('put-slot').get_attribute('value'), '2')
        self.assertIn('(30)', self.by_id('system-toggle').get_attribute('textContent'))
        # Everything can be reached and named without a mouse.
        for b in self.driver.find_elements(By.CSS_SELECTOR, 'button'):
            self.assertTrue(b.get_attribute('aria-label') or b.get_attribute('textContent').strip(), b.get_attribute('outerHTML'))
        for field in self.driver.find_elements(By.CSS_SELECTOR, 'input, select'):
            id_ = field.get_attribute('id')
            labelled = field.get_attribute('aria-label') or self.driver.find_elements(
                By.CSS_SELECTOR, 'label[for="%s"]' % id_)
            self.assertTrue(labelled, id_)

    def test_put_an_mp3_into_slot_2_watch_it_and_play_it(self):
        seen = self.put_slot_2()
        self.assertEqual(self.by_id('put-error').text, '')
        self.assertEqual(self.by_id('job-result').text, 'Story 2 is now "bear".')
        steps = [p for label, p, _ in seen if label.startswith('put "bear.mp3" into slot 2')]
        self.assertTrue(any(0 < p < 100 for p in steps), seen)
        self.assertEqual(steps[-1], 100)
        self.assertEqual(steps, sorted(steps), seen)
        # The bar was there for every step and went when the put ended.
        self.assertTrue(all(shown for label, _, shown in seen if not label.endswith(': done')), seen)
        self.wait_for(lambda d: not self.by_id('job').is_displayed())
        self.wait_for(lambda d: 'bear' in self.titles())
        self.assertEqual(self.titles()[31], 'bear')
        self.assertEqual(self.story_at(2)[0], 'bear')

        self.press(2, 'Play story 2')
        audio = self.by_id('audio')
        self.wait_for(lambda d: d.execute_script('return arguments[0].readyState', audio) >= 1)
        played = self.driver.execute_script('return arguments[0].duration', audio)
        self.assertIn('/api/stories/2/wav', audio.get_attribute('src'))
        self.assertAlmostEqual(played, 3.0, delta=0.1)

    def test_changes_that_are_not_there_yet_say_so(self):
        features = self.server.json('GET', '/api/features')[1]
        if all(features.values()):
            self.skipTest('every change is available')
        self.put_slot_2()
        self.wait_for(lambda d: 'bear' in self.titles())
        disabled = self.driver.execute_script('''
          const out = {};
          for (const b of document.querySelectorAll('#story-rows tr[data-slot="2"] button'))
            out[b.getAttribute('aria-label').split(' ')[0].toLowerCase()] = b.disabled;
          return out;''')
        for key in ['rename', 'remove', 'move']:
            self.assertEqual(disabled[key], not features[key], key)
        self.assertFalse(disabled['play'])
        status, body = self.server.json('POST', '/api/stories/2/rename', b'title=x')
        if not features['rename']:
            self.assertEqual(status, 501)
            self.assertIn('not available yet', body['error'])


class ChangesOnThePage(Page):
    @feature('rename')
    def test_rename_in_place(self):
        self.put_slot_2()
        self.wait_for(lambda d: 'bear' in self.titles())
        self.press(2, 'Rename story 2')
        # The old title is selected: typing replaces it.
        self.driver.switch_to.active_element.send_keys('Big bear\n')
        self.wait_for(lambda d: 'Big bear' in self.titles())
        self.assertEqual(self.story_at(2)[0], 'Big bear')

    @feature('move')
    def test_move_with_the_keyboard_and_by_dragging(self):
        self.put_slot_2()
        self.wait_for(lambda d: 'bear' in self.titles())
        self.press(2, 'Move story 2, bear up')
        self.wait_for(lambda d: self.titles()[30] == 'bear')
        # A drag from slot 1 onto slot 2, as the browser's events carry it.
        self.driver.execute_script('''
          const row = (slot) => document.querySelector('#story-rows tr[data-slot="' + slot + '"]');
          const [from, to] = [row(arguments[0]), row(arguments[1])];
          const dt = new DataTransfer();
          from.dispatchEvent(new DragEvent('dragstart', {dataTransfer: dt, bubbles: true}));
          to.dispatchEvent(new DragEvent('dragover', {dataTransfer: dt, bubbles: true, cancelable: true}));
          to.dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));''', 1, 2)
        self.wait_for(lambda d: self.titles()[31] == 'bear')
        self.assertEqual(self.story_at(2)[0], 'bear')

    @feature('remove')
    def test_remove(self):
        self.put_slot_2()
        self.wait_for(lambda d: 'bear' in self.titles())
        self.driver.execute_script('window.confirm = () => true')
        self.press(2, 'Remove story 2')
        self.wait_for(lambda d: 'bear' not in self.titles())
        self.assertNotEqual(self.story_at(2)[0], 'b owl')


class OneVisit(Page):
    """List, put with progress, rename and remove on one page with one server:
    the visit that also runs against the Windows host under Wine."""

    def test_list_put_rename_and_remove(self):
        features = self.server.json('GET', '/api/features')[1]
        if not (features['rename'] and features['remove']):
            self.skipTest("'rename' and 'remove' are not in this version of the host yet")
        self.assertEqual(self.titles(), ['e%02d' % i for i in range(31)])
        seen = self.put_slot_2()
        self.assertEqual(self.by_id('put-error').text, '')
        steps = [p for label, p, _ in seen if label.startswith('put "bear.mp3" into slot 2')]
        self.assertTrue(any(0 < p < 100 for p in steps), seen)
        self.assertEqual(steps, sorted(steps), seen)
        self.wait_for(lambda d: 'bear' in self.titles())
        self.assertEqual(self.story_at(2)[0], 'bear')

        self.press(2, 'Rename story 2')
        self.driver.switch_to.active_element.send_keys('Big bear\n')
        self.wait_for(lambda d: 'Big bear' in self.titles())
        self.assertEqual(self.story_at(2)[0], 'Big bear')

        self.driver.execute_script('window.confirm = () => true')
        self.press(2, 'Remove story 2')
        self.wait_for(lambda d: 'Big bear' not in self.titles())
        self.assertEqual(self.titles(), ['e%02d' % i for i in range(31)])
        self.assertEqual(len(list_stories(self.image, self.folder.path)['stories']), 31)


class APlayerWithAGap(Page):
    def prepare(self):
        # A story in slot 3 leaves an empty entry in slot 2.
        run(['--image', self.image, 'put', '3', self.mp3, '--title', 'Far bear'], self.folder.path)

    def test_an_empty_slot_is_free_and_the_form_starts_there(self):
        self.assertEqual(self.titles(), ['e%02d' % i for i in range(31)] + ['Far bear'])
        gap = self.row(2)
        self.assertIn('free', gap.get_attribute('class'))
        self.assertEqual(gap.find_elements(By.CSS_SELECTOR, 'button'), [])
        self.assertTrue(self.row(3).find_elements(By.CSS_SELECTOR, 'button[aria-label^="Play story 3"]'))
        self.assertEqual(self.by_id('put-slot').get_attribute('value'), '2')
        # Into the slot the page offers, under the title typed: no question asked.
        self.put_with_the_form(self.mp3, title='Near bear')
        self.wait_for_the_put(2)
        self.assertEqual(self.by_id('put-error').text, '')
        self.assertEqual(self.story_at(2)[0], 'Near bear')
        self.wait_for(lambda d: self.by_id('put-slot').get_attribute('value') == '4')
        self.assertEqual(self.by_id('put-story-title').get_attribute('value'), '')


class ReplacingAStory(Page):
    def prepare(self):
        run(['--image', self.image, 'put', '2', self.mp3, '--title', 'Old Tale'], self.folder.path)
        self.new = make_mp3(self.folder.path, 1, 'new tale.mp3')

    def confirm_replacing(self):
        """Puts the new file into slot 2 and answers the question that comes."""
        self.put_with_the_form(self.new, 2)
        alert = WebDriverWait(self.driver, 30).until(EC.alert_is_present())
        return alert

    def test_an_occupied_slot_asks_first_and_no_keeps_the_story(self):
        before = self.story_at(2)
        alert = self.confirm_replacing()
        question = alert.text
        self.assertIn('Slot 2 holds "Old Tale"', question)
        self.assertIn('"new tale.mp3"', question)
        if self.server.json('GET', '/api/features')[1].get('undo'):
            self.assertIn('Undo brings "Old Tale" back', question)
        else:
            self.assertIn('cannot be brought back', question)
        alert.dismiss()
        self.wait_for(lambda d: self.by_id('job-result').text.startswith('Nothing was changed'))
        self.assertEqual(self.story_at(2), before)
        self.assertEqual(self.titles()[31], 'Old Tale')
        self.assertFalse(self.by_id('job').is_displayed())

    @feature('undo')
    def test_undo_after_a_replacing_put_brings_the_old_story_back(self):
        before = self.story_at(2)
        self.confirm_replacing().accept()
        self.wait_for_the_put(2)
        self.assertEqual(self.by_id('put-error').text, '')
        self.assertEqual(self.story_at(2)[0], 'new tale')
        self.assertIn('Old Tale', self.by_id('job-result').text)  # it says what it replaced
        self.wait_for(lambda d: self.by_id('undo-button').is_displayed())
        self.by_id('undo-button').click()
        self.wait_for(lambda d: self.by_id('job-result').text.startswith('Undone') or self.by_id('undo-error').text)
        self.assertEqual(self.by_id('undo-error').text, '')
        self.wait_for(lambda d: len(self.titles()) > 31 and self.titles()[31] == 'Old Tale')
        self.assertEqual(self.story_at(2), before)


class ACutChangeOnThePage(Page):
    # Every flash change of a command fails from its 3rd on: the player was unplugged.
    env = {'FWPORT_FAULT': 'cut:3'}

    def test_a_cut_change_is_reported_next_to_it(self):
        self.put_slot_2()
        error = self.by_id('put-error').text
        self.assertIn('slot 2 failed', error)
        self.assertNotIn('taledeck-serve-', error)
        self.wait_for(lambda d: not self.by_id('job').is_displayed())
        self.assertEqual(self.titles(), ['e%02d' % i for i in range(31)])


class AfterAPowerCut(Page):
    def prepare(self):
        # Cut between the table's erase and its program: the table reads as blank.
        result = run(['--image', self.image, 'put', '2', self.mp3], self.folder.path,
                     test_env(self.folder.path, {'FWPORT_FAULT': 'cut:8'}), check=False)
        self.assertNotEqual(result.returncode, 0)
        listed = run(['--image', self.image, 'list', '--json'], self.folder.path, test_env(self.folder.path), check=False)
        self.assertEqual(listed.returncode, 1)
        self.assertIn('damaged', listed.stderr)

    def test_check_names_the_fault_and_recover_brings_the_stories_back(self):
        # A blank table over stories is no empty player: the page says so.
        self.wait_for(lambda d: 'damaged' in self.by_id('list-error').text)
        self.assertTrue(self.by_id('no-stories').get_attribute('hidden'))
        self.click('check-button')
        self.wait_for(lambda d: self.by_id('care-result').text or self.by_id('care-error').text)
        report = self.by_id('care-result').text
        self.assertIn('The flash has faults:', report)
        self.assertIn('may bring the stories back', report)
        if not self.server.json('GET', '/api/features')[1]['flash_recover']:
            self.skipTest("'flash recover' is not in this version of the host yet")
        self.click('recover-button')
        self.wait_for(lambda d: self.by_id('care-result').text.startswith('Recovery') or self.by_id('care-error').text)
        self.assertEqual(self.by_id('care-error').text, '')
        self.assertIn('Recovery after a failed put', self.by_id('care-result').text)
        self.wait_for(lambda d: len(self.titles()) == 31)
        self.assertEqual(self.titles(), ['e%02d' % i for i in range(31)])
        self.assertEqual(len(list_stories(self.image, self.folder.path)['stories']), 31)



class SeveralFilesInOneDrop(Page):
    def prepare(self):
        run(['--image', self.image, 'put', '3', self.mp3, '--title', 'Old Tale'], self.folder.path)
        self.owl = make_mp3(self.folder.path, 1, 'b owl.mp3')
        self.broken = os.path.join(self.folder.path, 'c broken.mp3')
        with open(self.broken, 'wb') as f:
            f.write(b'\x00not audio at all\xff' * 200)

    def drop(self, paths):
        """Drops the files onto the drop zone, as a browser hands them to the page."""
        files = []
        for path in paths:
            with open(path, 'rb') as f:
                files.append([os.path.basename(path), base64.b64encode(f.read()).decode()])
        self.driver.execute_script('''
          const dt = new DataTransfer();
          for (const [name, b64] of arguments[0])
            dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));
          const zone = document.getElementById('drop-zone');
          zone.dispatchEvent(new DragEvent('dragover', {dataTransfer: dt, bubbles: true, cancelable: true}));
          zone.dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));''', files)

    def plan_rows(self):
        return self.driver.execute_script('''
          return [...document.querySelectorAll('#batch-plan-rows tr')].map((tr) =>
            [...tr.children].map((c) => c.textContent));''')

    def test_drop_plan_and_put_as_one_change_then_undo_it_whole(self):
        notes = os.path.join(self.folder.path, 'notes.txt')
        with open(notes, 'w') as f:
            f.write('not a story')
        self.drop([self.mp3, self.owl, self.broken, notes])
        self.wait_for(lambda d: self.by_id('batch-plan').is_displayed() or self.by_id('batch-error').text)
        self.assertIn('Files left out as not audio: 1.', self.by_id('batch-error').text)
        # From slot 2 on, over Old Tale in slot 3, rather than into the free slots 2, 4 and 5.
        self.by_id('batch-first-slot').clear()
        self.by_id('batch-first-slot').send_keys('2')
        self.wait_for(lambda d: len(self.plan_rows()) > 1 and self.plan_rows()[1][0] == '3')
        uploads = self.driver.execute_script('''
          return [...document.querySelectorAll('#batch-uploads li')].map((li) =>
            [li.querySelector('.name').textContent, li.querySelector('progress').value]);''')
        self.assertEqual(uploads, [['b owl.mp3', 100], ['bear.mp3', 100], ['c broken.mp3', 100]])  # by name
        rows = self.plan_rows()
        self.assertEqual(rows[0][:3], ['2', 'b owl', '—'])
        self.assertEqual(rows[1][:3], ['3', 'bear', 'Old Tale'])
        self.assertTrue(all(r[3].endswith('KiB') for r in rows[:2]), rows)
        space = self.by_id('batch-space').text
        self.assertRegex(space, r'Free before: [\d.,]+ MiB\. Free after: [\d.,]+ MiB\. Everything fits\.')
        self.assertEqual(self.story_at(3)[0], 'Old Tale')  # a plan changes nothing

        self.driver.execute_script('window.asked = []; window.confirm = (q) => { window.asked.push(q); return true; }')
        self.watch_progress()
        self.by_id('batch-go').click()
        self.wait_for(lambda d: self.by_id('batch-result').text or self.by_id('batch-error').text, timeout=180)
        self.assertEqual(self.by_id('batch-error').text, '')
        asked = self.driver.execute_script('return window.asked')
        self.assertEqual(len(asked), 1)
        self.assertIn('slot 3: "Old Tale" by "bear"', asked[0])
        result = self.by_id('batch-result').text
        self.assertIn('Stories put on the player: 2. Files that failed: 1.', result)
        self.assertIn('Slot 3: "bear" (it replaced "Old Tale")', result)
        self.assertRegex(result, r'c broken\.mp3 was not put on the player: \S')
        self.assertEqual(self.story_at(2)[0], 'b owl')
        self.assertEqual(self.story_at(3)[0], 'bear')
        # One job with one bar, moving forward.
        seen = self.driver.execute_script('return window.seenProgress')
        steps = [p for label, p, _ in seen if label.startswith('put 3 stories')]
        self.assertTrue(any(0 < p < 100 for p in steps), seen)
        self.assertEqual(steps, sorted(steps), seen)
        self.assertFalse(self.by_id('batch').is_displayed())

        # One undo takes the whole drop back.
        self.wait_for(lambda d: self.by_id('undo-button').is_displayed())
        self.by_id('undo-button').click()
        self.wait_for(lambda d: self.by_id('job-result').text.startswith('Undone') or self.by_id('undo-error').text)
        self.assertEqual(self.by_id('undo-error').text, '')
        self.assertEqual(self.story_at(3)[0], 'Old Tale')
        self.assertNotEqual(self.story_at(2)[0], 'b owl')

    def test_the_picker_plans_into_free_slots_and_cancel_drops_the_uploads(self):
        self.by_id('batch-files').send_keys('\n'.join([self.owl, self.mp3]))
        self.wait_for(lambda d: self.by_id('batch-plan').is_displayed() or self.by_id('batch-error').text)
        self.assertEqual(self.by_id('batch-error').text, '')
        # In the page's order (by name), into the free slots: 2 and, past Old Tale, 4.
        self.assertEqual([r[:3] for r in self.plan_rows()], [['2', 'b owl', '—'], ['4', 'bear', '—']])
        if self.server.work_files() is not None:
            self.assertEqual(len(self.server.work_files()), 2)
        self.by_id('batch-cancel').click()
        self.wait_for(lambda d: not self.by_id('batch').is_displayed())
        if self.server.work_files() is not None:
            self.wait_for(lambda d: self.server.work_files() == [], timeout=10)
        self.assertEqual(self.story_at(3)[0], 'Old Tale')


class ACutBatch(Page):
    # Every flash change of a command fails from its 3rd on: the player was unplugged.
    env = {'FWPORT_FAULT': 'cut:3'}

    def test_a_cut_batch_says_so_and_the_player_keeps_its_stories(self):
        self.by_id('batch-files').send_keys(self.mp3)
        self.wait_for(lambda d: self.by_id('batch-go').is_enabled() or self.by_id('batch-error').text)
        self.by_id('batch-go').click()
        self.wait_for(lambda d: self.by_id('batch-result').text, timeout=180)
        self.assertRegex(self.by_id('batch-result').text, 'failed')
        self.assertNotIn('taledeck-serve-', self.by_id('batch-result').text)
        self.wait_for(lambda d: not self.by_id('job').is_displayed())
        self.assertEqual(self.titles(), ['e%02d' % i for i in range(31)])
        self.assertEqual(len(list_stories(self.image, self.folder.path)['stories']), 31)


class Recording(Page):
    maxDiff = None
    """The fake microphone of Chromium, fed with spoken words."""

    def prepare(self):
        self.fed, self.words = make_speech(self.folder.path)
        with open(self.words, 'rb') as f:
            self.rate, self.reference = wav_samples(f.read())

    def browser_args(self):
        return ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
                '--use-file-for-fake-audio-capture=' + self.fed]

    def record(self, seconds):
        """Records for that long; the loudest level the meter showed meanwhile."""
        self.by_id('rec-start').click()
        self.wait_for(lambda d: d.find_element(By.TAG_NAME, 'body').get_attribute('data-recording') == '1')
        end = time.monotonic() + seconds
        loudest = 0.0
        while time.monotonic() < end:
            loudest = max(loudest, float(self.by_id('rec-level').get_attribute('value') or 0))
            time.sleep(0.05)
        self.by_id('rec-stop').click()
        self.wait_for(lambda d: d.find_element(By.TAG_NAME, 'body').get_attribute('data-recording') == 'done')
        return loudest

    def take_length(self):
        audio = self.by_id('rec-audio')
        self.wait_for(lambda d: d.execute_script('return arguments[0].readyState >= 1 && isFinite(arguments[0].duration)', audio))
        return self.driver.execute_script('return arguments[0].duration', audio)

    def test_a_recording_goes_on_the_player_as_the_words_were_spoken(self):
        spoken = len(self.reference) / self.rate
        # The second of silence, the words, and some of the silence after them.
        loudest = self.record(1 + spoken + 0.8)
        self.assertGreater(loudest, 0.05)
        self.assertNotEqual(self.by_id('rec-time').text, '0:00')
        trimmed = self.take_length()
        self.assertAlmostEqual(trimmed, spoken, delta=0.3)
        self.by_id('rec-trim').click()
        self.assertGreater(self.take_length(), trimmed + 1)
        self.by_id('rec-trim').click()
        self.assertAlmostEqual(self.take_length(), trimmed, delta=0.01)
        if README_PICTURES:
            self.driver.execute_script("document.getElementById('record-section').scrollIntoView()")
            self.by_id('record-section').screenshot(os.path.join(README_PICTURES, 'record.png'))

        self.assertEqual(self.by_id('rec-slot').get_attribute('value'), '2')
        self.by_id('rec-title').send_keys('Recorded bear')
        self.by_id('rec-put').click()
        self.wait_for_the_put(2)
        self.assertEqual(self.by_id('rec-error').text, '')
        self.assertEqual(self.by_id('job-result').text, 'Story 2 is now "Recorded bear".')
        self.assertEqual(self.story_at(2)[0], 'Recorded bear')

        status, data = self.server.request('GET', '/api/stories/2/wav')
        self.assertEqual(status, 200)
        rate, story = wav_samples(data)
        self.assertAlmostEqual(len(story) / rate, spoken, delta=0.3)
        mine, theirs = envelope(story, rate), envelope(self.reference, self.rate)
        self.assertGreater(best_correlation(mine, theirs, 15), 0.9)
        # The leading second of silence is gone: the words start at once.
        onset = next(i for i, v in enumerate(mine) if v > 0.1 * mine.max()) * 0.02
        self.assertLess(onset, 0.25)

    def test_no_serious_accessibility_faults_on_the_main_views(self):
        views = {'list': self.axe_violations()}
        self.record(1.5)
        views['record'] = self.axe_violations()
        self.by_id('batch-files').send_keys(self.mp3)
        self.wait_for(lambda d: self.by_id('batch-plan').is_displayed() or self.by_id('batch-error').text)
        views['put'] = self.axe_violations()
        self.click('check-button')
        self.wait_for(lambda d: self.by_id('care-result').text or self.by_id('care-error').text)
        views['care'] = self.axe_violations()
        self.set_viewport(390, 844)
        views['phone'] = self.axe_violations()
        self.assertEqual({k: v for k, v in views.items() if v}, {})


class WithoutAMicrophone(Page):
    def browser_args(self):
        # No fake device and no fake consent: headless Chromium refuses.
        return ['--deny-permission-prompts']

    def test_a_refused_microphone_says_what_to_do(self):
        self.by_id('rec-start').click()
        self.wait_for(lambda d: self.by_id('rec-error').text)
        self.assertRegex(self.by_id('rec-error').text, 'Allow it for this page|No microphone was found')
        self.assertTrue(self.by_id('rec-start').is_enabled())
        self.assertFalse(self.by_id('rec-take').is_displayed())


class Screens(Page):
    SIZES = [(390, 844), (768, 1024), (1280, 800)]

    def prepare(self):
        run(['--image', self.image, 'put', '2', self.mp3, '--title',
             'A very long title of a story about bears, owls and foxes'], self.folder.path)

    def test_phone_tablet_and_desktop_widths(self):
        for width, height in self.SIZES:
            with self.subTest(size=(width, height)):
                self.set_viewport(width, height)
                self.driver.execute_script('window.scrollTo(0, 0)')
                os.makedirs(ARTIFACTS, exist_ok=True)
                self.driver.save_screenshot(os.path.join(ARTIFACTS, 'layout-%dx%d.png' % (width, height)))
                # The page is as wide as the viewport (less a desktop's scroll bar): nothing scrolls sideways.
                page, view = self.driver.execute_script(
                    'const e = document.documentElement; return [e.scrollWidth, e.clientWidth]')
                self.assertEqual(page, view)
                self.assertGreater(view, width - 20)
                if width >= 1024:
                    continue
                small = self.driver.execute_script('''
                  const out = [];
                  for (const el of document.querySelectorAll('button, select, input, .button, summary')) {
                    const r = el.getBoundingClientRect();
                    if (!r.width || el.classList.contains('visually-hidden')) continue;
                    if (r.width < 44 || r.height < 44) out.push(el.id || el.getAttribute('aria-label') || el.outerHTML);
                  }
                  return out;''')
                self.assertEqual(small, [])
                cards = self.driver.execute_script(
                    "return getComputedStyle(document.querySelector('#story-rows tr[data-slot=\"2\"]')).display")
                self.assertEqual(cards, 'block' if width < 640 else 'table-row')
                # Moves by buttons, reachable on a card.
                self.assertTrue(self.row(2).find_element(By.CSS_SELECTOR, 'button[aria-label^="Move story 2"]').is_displayed())
        if README_PICTURES:
            self.set_viewport(390, 844)
            self.driver.execute_script('document.getElementById("stories-title").scrollIntoView()')
            self.driver.save_screenshot(os.path.join(README_PICTURES, 'phone.png'))


class Languages(Page):
    KANA = ['カメ', 'きつね', 'あめ']  # katakana sorts among hiragana, not after them

    def prepare(self):
        short = make_mp3(self.folder.path, 1, 'short.mp3')
        for slot, title in enumerate(self.KANA, start=2):
            run(['--image', self.image, 'put', str(slot), short, '--title', title], self.folder.path)

    def texts(self):
        return self.driver.execute_script('''
          const lang = document.documentElement.lang;
          const absent = Object.keys(TEXTS.en).filter((k) => !(k in TEXTS[lang]));
          const wrong = [...document.querySelectorAll('[data-t]')]
            .filter((el) => el.textContent !== TEXTS[lang][el.dataset.t]).map((el) => el.dataset.t);
          return {lang, absent, wrong, missing: [...window.missingTexts]};''')

    def by_title(self):
        Select(self.by_id('sort')).select_by_value('title')
        return [t for t in self.titles() if not t.startswith('e')]

    def test_each_language_from_the_browser_preference(self):
        self.close_browser()
        for lang, pref in [('de', 'de-DE,de'), ('fr', 'fr-FR,fr'), ('es', 'es-ES,es'), ('ja', 'ja,en-US')]:
            with self.subTest(lang=lang):
                self.open_browser(pref)
                try:
                    texts = self.texts()
                    self.assertEqual(texts, {'lang': lang, 'absent': [], 'wrong': [], 'missing': []})
                    self.assertNotIn('Put on the player', self.by_id('put-button').text)
                    self.assertEqual([t for t in self.titles() if not t.startswith('e')], self.KANA)
                    self.assertEqual(self.by_title(), ['あめ', 'カメ', 'きつね'])
                    # Sizes in the locale's own form: a decimal comma in German and French.
                    size = self.row(2).find_elements(By.CSS_SELECTOR, 'td')[2].text
                    self.assertRegex(size, {'de': r'^\d+,\d KiB$', 'fr': r'^\d+,\d\sKio$',
                                            'es': r'^\d+,\d KiB$', 'ja': r'^\d+\.\d KiB$'}[lang])
                    os.makedirs(ARTIFACTS, exist_ok=True)
                    self.driver.save_screenshot(os.path.join(ARTIFACTS, 'language-%s.png' % lang))
                    # The page's switch overrides the preference.
                    Select(self.by_id('lang')).select_by_value('en')
                    self.wait_for(lambda d: self.by_id('put-button').text == 'Put on the player')
                    self.assertEqual(self.texts()['wrong'], [])
                finally:
                    self.close_browser()
        self.open_browser()


if __name__ == '__main__':
    unittest.main()
