// Screenshots of the internal pages as headless Chromium shows them, to look at:
//
//   ZUVCTL=build/tools/zuvctl node tests/pages/screenshot.js OUTDIR
//
// The settings page is shown as the add-on leaves it once filled (zuvsettings_ready()), one
// picture per tab; the blocked page with several reasons; the loading page; the example
// result page with its popup.

'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { Harness } = require('./harness');

const SHOTS = [
  { name: 'settings-loading', address: 'zuv:settings' },
  ...['guide', 'ratings', 'warnings', 'searching', 'popup', 'advanced'].map((tab) => ({
    name: 'settings-' + tab,
    address: 'zuv:settings#' + tab,
    fullPage: true,
    prepare: async (page) => {
      await page.evaluate(() => {
        document.getElementById('zuvlevel').setAttribute('level', 'registered');
        document.getElementById('warning_level_1').value = '25';
        document.getElementById('warning_type_0').value = '2';
        document.getElementById('norepsfor').value = 'localhost,.intranet.example';
        for (const id of ['show_application_1', 'show_application_2', 'use_search_level',
                          'show_search_popup', 'my_cookies', 'create_button', 'search_ignore_4']) {
          document.getElementById(id).checked = true;
        }
        document.getElementById('zuvsearch').innerHTML =
          '<input id="search.example.enabled" type="checkbox" checked="checked" zuvpref="bool"/>' +
          '<label for="search.example.enabled">Example search</label><br/>' +
          '<input id="search.other.enabled" type="checkbox" zuvpref="bool"/>' +
          '<label for="search.other.enabled">Other search</label><br/>';
        zuvsettings_ready();
      });
      if (page.url().endsWith('#advanced')) {
        await page.click('#my_cookies');
        await page.evaluate(() => zuvsettings_saved());
      }
      // The previews load after the call; the pictures want to show them loaded.
      await page.waitForFunction(() => ['preview-icons', 'preview-popup'].every((id) => {
        const frame = document.getElementById(id).contentDocument;
        return frame && frame.readyState === 'complete' && frame.URL.includes('sample');
      }), null, { timeout: 60000 });
      await page.waitForTimeout(200);
    },
  })),
  { name: 'blocked', address: 'zuv:blocked?target=phishing.example&0=2&1=3&4=y1#http://phishing.example/' },
  { name: 'loading', address: 'zuv:loading#http://example.org/' },
  { name: 'sample', address: 'zuv:sample', viewport: { width: 730, height: 230 } },
  { name: 'sample-popup', address: 'zuv:sample?negative&popup&r4', viewport: { width: 730, height: 250 } },
];

async function main() {
  const out = process.argv[2];
  if (!out) throw new Error('give the folder for the screenshots');
  fs.mkdirSync(out, { recursive: true });
  const harness = await Harness.start();
  try {
    for (const shot of SHOTS) {
      const page = await harness.open(shot.address, shot.viewport ? { viewport: shot.viewport } : undefined);
      if (shot.prepare) await shot.prepare(page);
      const file = path.join(out, shot.name + '.png');
      await page.screenshot({ path: file, fullPage: Boolean(shot.fullPage) });
      const { errors, missing } = await harness.close(page);
      console.log(file + (errors.length || missing.length ? '  PROBLEMS: ' + [...errors, ...missing].join('; ') : ''));
    }
  } finally {
    await harness.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
