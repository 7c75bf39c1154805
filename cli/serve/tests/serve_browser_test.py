"""The page of `taledeck serve` in headless Chromium, driven by Selenium."""
import os
import shutil
import tempfile
import time
import unittest
import wave

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

from serve_fixture import ARTIFACTS, Folder, Server, list_stories, make_mp3, make_player, run, test_env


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
        self.profile = tempfile.mkdtemp(prefix='taledeck-chromium-')
        options = webdriver.ChromeOptions()
        options.binary_location = chromium()
        for arg in ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                    '--disable-background-networking', '--disable-component-update', '--disable-sync',
                    '--user-data-dir=' + self.profile, '--window-size=1280,1100', '--autoplay-policy=no-user-gesture-required']:
            options.add_argument(arg)
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        self.driver = webdriver.Chrome(service=Service(chromedriver()), options=options)
        self.driver.get(self.server.url)
        self.wait_for(lambda d: d.find_element(By.TAG_NAME, 'body').get_attribute('data-ready') == '1')

    def prepare(self):
        """What happens to the player before the server starts."""

    def tearDown(self):
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.driver.save_screenshot(os.path.join(ARTIFACTS, self._testMethodName + '.png'))
        self.driver.quit()
        code, err = self.server.stop()
        shutil.rmtree(self.profile, ignore_errors=True)
        self.folder.close()
        self.assertEqual(code, 0, err)

    def wait_for(self, condition, timeout=60):
        return WebDriverWait(self.driver, timeout, poll_frequency=0.02).until(condition)

    def by_id(self, id_):
        return self.driver.find_element(By.ID, id_)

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
        self.assertNotEqual(self.story_at(2)[0], 'bear')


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
        self.by_id('check-button').click()
        self.wait_for(lambda d: self.by_id('care-result').text or self.by_id('care-error').text)
        report = self.by_id('care-result').text
        self.assertIn('The flash has faults:', report)
        self.assertIn('may bring the stories back', report)
        if not self.server.json('GET', '/api/features')[1]['flash_recover']:
            self.skipTest("'flash recover' is not in this version of the host yet")
        self.by_id('recover-button').click()
        self.wait_for(lambda d: self.by_id('care-result').text.startswith('Recovery') or self.by_id('care-error').text)
        self.assertEqual(self.by_id('care-error').text, '')
        self.assertIn('Recovery after a failed put', self.by_id('care-result').text)
        self.wait_for(lambda d: len(self.titles()) == 31)
        self.assertEqual(self.titles(), ['e%02d' % i for i in range(31)])
        self.assertEqual(len(list_stories(self.image, self.folder.path)['stories']), 31)


if __name__ == '__main__':
    unittest.main()
