// The settings page in Chromium, without the add-on: the tests stand in for it by filling the
// marked inputs and calling zuvsettings_ready(), zuvsettings_saved() and zuvsettings_failed()
// as the binding does, and then act as a person would (clicks, keys).

'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, ORIGIN } = require('./harness');

const pages = pageSession();

// Opens the settings page, lets `fill` set inputs as the binding would, and calls ready.
async function ready(address, fill) {
  const page = await pages.open(address);
  if (fill) await page.evaluate(fill);
  await page.evaluate(() => zuvsettings_ready());
  return page;
}

const value = (id) => pages.page.evaluate((i) => document.getElementById(i).value, id);
const checked = (id) => pages.page.evaluate((i) => document.getElementById(i).checked, id);
const saveDisabled = () => pages.page.evaluate(() => document.getElementById('zuvsave').className.split(' ').includes('disabled'));
const shownSection = () => pages.page.evaluate(() =>
  Array.from(document.querySelectorAll('.section')).filter((s) => s.offsetParent !== null).map((s) => s.id));

test('shows only its loading state until the add-on calls zuvsettings_ready()', async () => {
  const page = await pages.open('zuv:settings#warnings');
  assert.equal(await page.isVisible('#loading'), true);
  assert.equal(await page.isVisible('#main'), false);
  assert.equal(await page.isVisible('#zuvsave'), false);
  await page.evaluate(() => zuvsettings_ready());
  assert.equal(await page.isVisible('#loading'), false);
  assert.equal(await page.isVisible('#main'), true);
  assert.deepEqual(await shownSection(), ['section-warnings']);
});

test('every input of the binding is there, with its stored type and input type', async () => {
  const page = await pages.open('zuv:settings');
  const bound = {
    show_application_1: ['bool', 'checkbox'], show_application_2: ['bool', 'checkbox'],
    show_application_4: ['bool', 'checkbox'],
    warning_unknown_0: ['bool', 'checkbox'], warning_unknown_1: ['bool', 'checkbox'],
    warning_unknown_2: ['bool', 'checkbox'], warning_unknown_4: ['bool', 'checkbox'],
    warning_level_0: ['int', 'hidden'], warning_level_1: ['int', 'hidden'],
    warning_level_2: ['int', 'hidden'], warning_level_4: ['int', 'hidden'],
    warning_type_0: ['int', 'hidden'], warning_type_1: ['int', 'hidden'],
    warning_type_2: ['int', 'hidden'], warning_type_4: ['int', 'hidden'],
    search_type: ['int', 'hidden'], search_ignore_4: ['bool', 'checkbox'],
    use_search_level: ['bool', 'checkbox'], show_search_popup: ['bool', 'checkbox'],
    my_cookies: ['bool', 'checkbox'], create_button: ['bool', 'checkbox'],
    accessible: ['bool', 'checkbox'], norepsfor: ['string', 'hidden'],
  };
  const found = await page.evaluate(() => Object.fromEntries(
    Array.from(document.querySelectorAll('input[zuvpref]')).map((i) => [i.id, [i.getAttribute('zuvpref'), i.type]])));
  assert.deepEqual(found, bound);
  assert.equal(await page.getAttribute('#zuvsearch', 'zuvpref'), 'input');
  assert.equal(await page.evaluate(() => document.getElementById('zuvlevel') !== null), true);
  assert.equal(await page.evaluate(() => ['zuvsettings_ready', 'zuvsettings_saved', 'zuvsettings_failed']
    .every((f) => typeof window[f] === 'function')), true);
});

test('the fragment chooses the first tab, and follows the tab shown', async (t) => {
  const cases = [
    ['zuv:settings', 'ratings'],
    ['zuv:settings#warnings', 'warnings'],
    ['zuv:settings#guide', 'guide'],
    ['zuv:settings#advanced', 'advanced'],
    ['zuv:settings#nothing', 'ratings'],
  ];
  for (const [address, tab] of cases) {
    await t.test(address, async () => {
      const page = await ready(address);
      assert.deepEqual(await shownSection(), ['section-' + tab]);
      assert.equal(new URL(page.url()).hash, '#' + tab);
      assert.equal(await page.getAttribute('#tab-' + tab, 'class'), 'selected');
      await pages.finish();
    });
  }
});

test('a click on a tab or a link shows that tab and writes it into the fragment', async () => {
  const page = await ready('zuv:settings');
  await page.click('#tab-popup a');
  assert.deepEqual(await shownSection(), ['section-popup']);
  assert.equal(new URL(page.url()).hash, '#popup');
  await page.click('#tab-guide a');
  await page.click('#section-guide a[href="#warnings"]');
  assert.deepEqual(await shownSection(), ['section-warnings']);
  assert.equal(new URL(page.url()).hash, '#warnings');
  // The fragment changed from outside (history, an address typed) moves the tab too.
  await page.evaluate(() => { window.location.hash = '#searching'; });
  await page.waitForFunction(() => document.getElementById('section-searching').offsetParent !== null);
  assert.equal(await page.getAttribute('#tab-searching', 'class'), 'selected');
});

test('the radio groups show the stored values and write the choice back', async () => {
  const page = await ready('zuv:settings#warnings', () => {
    document.getElementById('warning_type_1').value = '2';
    document.getElementById('warning_level_1').value = '19';
    document.getElementById('warning_type_4').value = '0';
    document.getElementById('search_type').value = '1';
  });
  // Child safety's level keeps the page's own value, 0 as the settings' default: no preset.
  const radios = await page.evaluate(() =>
    Array.from(document.querySelectorAll('input[type=radio]:checked')).map((r) => r.id));
  assert.deepEqual(radios, ['type-0-1', 'level-0-39', 'type-1-2', 'level-1-19', 'type-2-1', 'level-2-39',
                            'type-4-0', 'level-4-custom', 'search-type-1']);
  assert.match(await page.getAttribute('#grid-1', 'class'), /level-19/);

  await page.click('label[for="type-0-2"]');
  assert.equal(await value('warning_type_0'), '2');
  // The labels carry their input's state for the browsers that draw the labels instead.
  const marks = () => page.evaluate(() => ['type-0-1', 'type-0-2', 'warning_unknown_0'].map(
    (id) => Array.from(document.querySelector(`label[for="${id}"]`).classList).join(' ')));
  assert.deepEqual(await marks(), ['radio', 'radio radio-on', 'checkbox']);
  await page.click('#warning_unknown_0');
  assert.deepEqual(await marks(), ['radio', 'radio radio-on', 'checkbox checkbox-on']);
  await page.click('#level-0-59');
  assert.equal(await value('warning_level_0'), '59');
  assert.match(await page.getAttribute('#grid-0', 'class'), /level-59/);
  await page.click('#tab-searching a');
  await page.click('label[for="search-type-2"]');
  assert.equal(await value('search_type'), '2');
  // Nothing else moved.
  assert.equal(await value('warning_type_1'), '2');
  assert.equal(await value('warning_level_1'), '19');
});

test('the own-level slider is offered to registered members and keeps the hidden level in step', async () => {
  const page = await ready('zuv:settings#warnings', () => {
    document.getElementById('zuvlevel').setAttribute('level', 'registered');
  });
  assert.equal(await page.isVisible('#level-0-custom'), true);
  assert.equal(await page.isVisible('#slider-0'), false);
  await page.click('label[for="level-0-custom"]');
  assert.equal(await page.isVisible('#slider-0'), true);
  assert.equal(await value('warning_level_0'), '39');
  await page.focus('#slider-0');
  for (let i = 0; i < 3; ++i) await page.keyboard.press('ArrowRight');
  assert.equal(await value('warning_level_0'), '42');
  assert.equal(await page.textContent('#custom-value-0'), '42');
  await page.keyboard.press('Home');
  assert.equal(await value('warning_level_0'), '0');
  // Back to a preset: the hidden level takes the preset, the slider is put away.
  await page.click('#level-0-19');
  assert.equal(await value('warning_level_0'), '19');
  assert.equal(await page.isVisible('#slider-0'), false);
});

test('without membership an own level already stored is shown but cannot be moved', async () => {
  const page = await ready('zuv:settings#warnings', () => { document.getElementById('warning_level_2').value = '25'; });
  assert.equal(await checked('level-2-custom'), true);
  assert.equal(await page.textContent('#custom-value-2'), '25');
  assert.equal(await page.isDisabled('#slider-2'), true);
  // The other applications keep their presets and are not offered an own level.
  assert.equal(await page.isVisible('#level-0-custom'), false);
  assert.equal(await page.isVisible('#custom-note'), true);
});

test('the list of sites without ratings keeps "norepsfor" in step, and takes names as text', async () => {
  const page = await ready('zuv:settings#advanced', () => {
    document.getElementById('norepsfor').value = 'localhost, .example.com';
  });
  const sites = () => page.$$eval('#norepsfor-list li span', (s) => s.map((e) => e.textContent));
  assert.deepEqual(await sites(), ['localhost', '.example.com']);
  await page.fill('#norepsfor-new', ' Intranet.Example ');
  await page.press('#norepsfor-new', 'Enter');
  assert.equal(await value('norepsfor'), 'localhost,.example.com,intranet.example');
  await page.fill('#norepsfor-new', 'localhost');
  await page.click('#norepsfor-add');
  assert.equal(await value('norepsfor'), 'localhost,.example.com,intranet.example');
  await page.click('#norepsfor-list li:first-child a.minus');
  assert.equal(await value('norepsfor'), '.example.com,intranet.example');
  await page.fill('#norepsfor-new', '<b>bold</b>');
  await page.click('#norepsfor-add');
  assert.deepEqual(await sites(), ['.example.com', 'intranet.example', '<b>bold</b>']);
  assert.equal(await page.$$eval('#norepsfor-list b', (b) => b.length), 0);
});

test('the save control stays disabled until something changes, and after a save', async () => {
  const page = await ready('zuv:settings#ratings', () => {
    // The binding sets values without events; that is no change of the user's.
    document.getElementById('show_application_1').checked = true;
  });
  assert.equal(await saveDisabled(), true);
  await page.click('label[for="accessible"]');
  assert.equal(await saveDisabled(), false);

  await page.evaluate(() => zuvsettings_saved());
  assert.equal(await saveDisabled(), true);
  assert.equal(await page.textContent('#outcome'), 'Your settings are saved.');
  assert.equal(await page.getAttribute('#outcome', 'class'), 'saved');

  await page.click('#show_application_1');
  assert.equal(await saveDisabled(), false);
  assert.equal(await page.textContent('#outcome'), '');

  await page.evaluate(() => zuvsettings_failed());
  assert.equal(await saveDisabled(), false, 'a failed save can be tried again');
  assert.match(await page.textContent('#outcome'), /could not be saved/);
  assert.equal(await page.getAttribute('#outcome', 'class'), 'failed');
  assert.equal(await page.isVisible('#outcome'), true);
});

test('the search engines the add-on lists are changes like any other input', async () => {
  const page = await ready('zuv:settings#searching', () => {
    document.getElementById('zuvsearch').innerHTML =
      '<input id="search.a.enabled" type="checkbox" checked="checked" zuvpref="bool"/>' +
      '<label for="search.a.enabled">A &amp; B search</label><br/>';
  });
  assert.equal(await saveDisabled(), true);
  await page.click('label[for="search.a.enabled"]');
  assert.equal(await checked('search.a.enabled'), false);
  assert.equal(await saveDisabled(), false);
});

test('the previews load the example page with the words of the chosen settings', async () => {
  const page = await ready('zuv:settings#popup', () => {
    for (const id of ['use_search_level', 'show_search_popup', 'show_application_1', 'show_application_4']) {
      document.getElementById(id).checked = true;
    }
  });
  const sources = () => page.evaluate(() => ['preview-icons', 'preview-popup'].map(
    (id) => document.getElementById(id).getAttribute('src')));
  assert.deepEqual(await sources(), [ORIGIN + 'sample?negative', ORIGIN + 'sample?negative&popup&r2']);
  await page.click('#tab-ratings a');
  await page.click('#show_application_4');
  await page.click('#show_application_2');
  await page.click('#tab-searching a');
  await page.click('#use_search_level');
  assert.deepEqual(await sources(), [ORIGIN + 'sample', ORIGIN + 'sample?popup&r4']);
  await page.click('#tab-popup a');
  await page.click('#show_search_popup');
  assert.deepEqual(await sources(), [ORIGIN + 'sample', ORIGIN + 'sample']);
  // The frame shows the page the module serves for that address.
  await page.waitForFunction(() => {
    const frame = document.getElementById('preview-popup').contentDocument;
    return frame && frame.readyState === 'complete' && frame.URL.endsWith('/sample');
  }, null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => document.getElementById('preview-popup').contentDocument.title),
               'ZUV – Example results');
});
