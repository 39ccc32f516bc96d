// What the module serves for its pages, checked over all of them at once: each page is
// well-formed XHTML in UTF-8; the loading page has no script; the "IE6" style sheets are
// served and the pages name them only inside a conditional comment, so Chromium never loads
// them; and every "zuv:" address that a page, style sheet or script names is served.

'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { pageSession } = require('./harness');

const PAGES = ['settings', 'blocked', 'loading', 'sample'];
const IE6 = {
  settings: ['SETTINGS_IE6_CSS'],
  blocked: ['BLOCKED_IE6_CSS'],
  loading: ['LOADING_IE6_CSS'],
  sample: ['SAMPLE_IE6_CSS', 'POPUP_IE6_CSS'],
};

const pages = pageSession();

async function text(address) {
  const answer = await pages.harness.fetch(address);
  assert.ok(answer.ok, `${address} is not served: ${answer.report}`);
  return answer.body.toString('utf8');
}

test('each page is well-formed XHTML in UTF-8', async () => {
  const context = await pages.harness.browser.newContext();
  const page = await context.newPage();
  try {
    for (const name of PAGES) {
      const answer = await pages.harness.fetch('zuv:' + name);
      assert.equal(answer.mime, 'text/html');
      assert.equal(Buffer.from(answer.body.toString('utf8'), 'utf8').equals(answer.body), true, `${name} is UTF-8`);
      // Parsed by the browser's XML parser: any fault shows as a parser error element.
      await page.route('http://zuv.invalid/xml', (route) =>
        route.fulfill({ contentType: 'application/xhtml+xml', body: answer.body }), { times: 1 });
      await page.route((url) => url.href !== 'http://zuv.invalid/xml', (route) => route.abort());
      await page.goto('http://zuv.invalid/xml');
      const fault = await page.evaluate(() => {
        const error = document.getElementsByTagName('parsererror')[0];
        return error ? error.textContent : '';
      });
      assert.equal(fault, '', `${name} is not well-formed`);
      assert.match(answer.body.toString('utf8'), /<meta http-equiv="Content-Type" content="text\/html; charset=utf-8" \/>/);
      await page.unrouteAll();
    }
  } finally {
    await context.close();
  }
});

test('the loading page has no script', async () => {
  assert.doesNotMatch(await text('zuv:loading'), /<script|onload=|javascript:/i);
});

test('the IE6 style sheets are served and named only in conditional comments', async () => {
  for (const name of PAGES) {
    const html = await text('zuv:' + name);
    const conditional = (/<!--\[if IE 6\]>([\s\S]*?)<!\[endif\]-->/.exec(html) || [])[1] || '';
    const outside = html.replace(/<!--[\s\S]*?-->/g, '');
    for (const sheet of IE6[name]) {
      assert.match(conditional, new RegExp(`href="zuv:${sheet}"`), `${name} names ${sheet} for IE6`);
      assert.doesNotMatch(outside, new RegExp(sheet), `${name} names ${sheet} outside the comment`);
      const answer = await pages.harness.fetch('zuv:' + sheet);
      assert.equal(answer.mime, 'text/css');
    }
    // Chromium loads the page's other resources, never the IE6 sheets.
    await pages.open('zuv:' + name);
    const requested = pages.harness.requested.slice();
    await pages.finish();
    assert.ok(requested.length > 1, `${name} loads its resources`);
    assert.deepEqual(requested.filter((a) => /IE6/.test(a)), []);
  }
});

test('every "zuv:" address the pages, style sheets and scripts name is served', async () => {
  const seen = new Set();
  const queue = PAGES.map((p) => 'zuv:' + p);
  const pictures = new Set();
  while (queue.length) {
    const address = queue.shift();
    if (seen.has(address)) continue;
    seen.add(address);
    const answer = await pages.harness.fetch(address);
    assert.ok(answer.ok, `${address} is not served: ${answer.report}`);
    if (!/^text\//.test(answer.mime)) {
      pictures.add(address);
      continue;
    }
    // Names in attributes, url(...) and script strings, without query or fragment.
    for (const match of answer.body.toString('utf8').matchAll(/zuv:([A-Za-z0-9_.]+)/g)) {
      const name = match[1].replace(/\.$/, '');
      if (name) queue.push('zuv:' + name);
    }
  }
  // The pictures the pages are known to need, as their list names them.
  const needed = ['BLOCKED_PNG', 'BUTTON_BG', 'BUTTON_MINUS', 'BUTTON_PLUS', 'CHECK_BOX_OFF', 'CHECK_BOX_ON',
    'CUSTOMIZING_GRID', 'CUSTOMIZING_GRID_CAUTION', 'CUSTOMIZING_GRID_DANGER', 'CUSTOMIZING_GRID_NOT_SAFE',
    'GUIDE_CAUTION', 'GUIDE_CONFIDENCE', 'GUIDE_CONFIDENCE_2', 'GUIDE_CONFIDENCE_3', 'GUIDE_CONFIDENCE_4',
    'GUIDE_DANGER', 'GUIDE_NOT_SAFE', 'GUIDE_POPUP', 'GUIDE_POPUP_GIF', 'GUIDE_POPUP_LOGO', 'GUIDE_POPUP_LOGO_GIF',
    'GUIDE_SLIDER', 'LOGO_GUIDE', 'LOGO_SETTINGS', 'RADIO_BUTTON_OFF', 'RADIO_BUTTON_ON', 'SITE_CONTENT',
    'SITE_FOOTER_DARK', 'SITE_FOOTER_LIGHT', 'SITE_HEADER', 'SWITCH_DOWN', 'SWITCH_UP', 'UI_BOTTOM', 'UI_CHILD',
    'UI_MESSAGE', 'UI_PRIVACY', 'UI_TOP', 'UI_UPDATE', 'UI_VENDOR', '32_32_CAUTION_OPAQUE', '32_32_DANGER_OPAQUE',
    '32_32_NOT_SAFE_OPAQUE', '32_32_NO_REP_AVAILABLE_OPAQUE', '32_32_NO_REP_CALCULATED_OPAQUE',
    'CHECK_BOX_OFF_GIF', 'CHECK_BOX_ON_GIF', 'RADIO_BUTTON_OFF_GIF', 'RADIO_BUTTON_ON_GIF'];
  const missing = needed.filter((name) => !pictures.has('zuv:' + name));
  assert.deepEqual(missing, [], 'pictures of the list that no page uses');
  for (const name of ['CHECK_BOX_ON_GIF', 'GUIDE_POPUP_GIF', 'excellent.gif']) {
    assert.equal((await pages.harness.fetch('zuv:' + name)).mime, 'image/gif', name);
  }
});
