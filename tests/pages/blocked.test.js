// The blocked page in Chromium, opened at the addresses the add-on builds: the host from
// "target" put in as text, one line per blocking application with the band of its rating.

'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, ORIGIN } = require('./harness');

const pages = pageSession();

// The lines shown, as "APP CLASSES: TEXT".
function reasons() {
  return pages.page.$$eval('#reasons li', (lines) => lines.filter((l) => l.offsetParent !== null).map((l) =>
    l.id.replace('reason-', '') + ' ' + l.className.replace(/\s*\breason\b\s*/, '') + ': ' +
    l.textContent.replace(/\s+/g, ' ').trim()));
}

test('one line per blocking application, marked by the band of its rating and by the user\'s own', async (t) => {
  const cases = [
    ['zuv:blocked?target=example.net&0=2&4=y1#http://example.net/', [
      '0 band-2: Trustworthiness is rated poor',
      '4 band-1 own: Child safety is rated very poor by your own rating']],
    ['zuv:blocked?target=h.example&2=3&1=&0=y2', [
      '0 band-2 own: Trustworthiness is rated poor by your own rating',
      '1 band-none: Vendor reliability has not enough ratings',
      '2 band-3: Privacy is rated unsatisfactory']],
    // The highest band found for an application wins; other applications and codes are not shown.
    ['zuv:blocked?target=h.example&0=1&0=3&3=1&5=2&4=x7', ['0 band-3: Trustworthiness is rated unsatisfactory']],
  ];
  for (const [address, lines] of cases) {
    await t.test(address, async () => {
      const page = await pages.open(address);
      assert.equal(await page.textContent('#target'), new URL(address.replace('zuv:', ORIGIN)).searchParams.get('target'));
      assert.deepEqual(await reasons(), lines);
      await pages.finish();
    });
  }
});

test('the host goes in as text, never as markup', async () => {
  const host = '<img src=x onerror="window.hacked=1"><b>evil</b>.example';
  let page = await pages.open('zuv:blocked?target=' + host + '&0=1#http://evil.example/');
  assert.equal(await page.textContent('#target'), host);
  assert.equal(await page.$$eval('#target *', (e) => e.length), 0);
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  assert.equal(await page.title(), 'ZUV – ' + host + ' blocked');
  // Escaped on the way in, shown as it was meant.
  await pages.finish();
  page = await pages.open('zuv:blocked?target=%3Cscript%3Ealert(1)%3C%2Fscript%3E&1=2');
  assert.equal(await page.textContent('#target'), '<script>alert(1)</script>');
  assert.deepEqual(await reasons(), ['1 band-2: Vendor reliability is rated poor']);
});

test('without a query the page still explains itself and links to the warning settings', async () => {
  const page = await pages.open('zuv:blocked');
  assert.equal(await page.textContent('#target'), 'you wanted to open');
  assert.deepEqual(await reasons(), []);
  assert.equal(await page.isVisible('#reasons'), false);
  assert.equal(await page.getAttribute('#settings', 'href'), ORIGIN + 'settings#warnings');
  assert.equal(await page.isVisible('#settings'), true);
});
