// The example result page in Chromium: the words of its query, anywhere in it, choose the
// icons shown and the rows of the popup.

'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { pageSession } = require('./harness');

const pages = pageSession();

const ALL = ['excellent', 'good', 'unsatisfactory', 'poor', 'verypoor', 'unknown'];

test('the query words choose the icons and the popup\'s rows', async (t) => {
  const cases = [
    // query, icons shown, popup rows shown (null: no popup), the result the popup stands by
    ['', ALL, null],
    ['?negative', ['unsatisfactory', 'poor', 'verypoor', 'unknown'], null],
    ['?popup', ALL, ['0', '1', '2', '4'], 'excellent'],
    ['?negative&popup&r1&r4', ['unsatisfactory', 'poor', 'verypoor', 'unknown'], ['0', '2'], 'unsatisfactory'],
    ['?popup&r2', ALL, ['0', '1', '4'], 'excellent'],
    // Anywhere in the query, in any form.
    ['?x=shownegative;popupr2r1', ['unsatisfactory', 'poor', 'verypoor', 'unknown'], ['0', '4'], 'unsatisfactory'],
    ['?nothing&r1', ALL, null],
  ];
  for (const [query, icons, rows, anchor] of cases) {
    await t.test(query || '(no query)', async () => {
      const page = await pages.open('zuv:sample' + query, { viewport: { width: 730, height: 250 } });
      const shown = await page.$$eval('#results img.zuv', (imgs) =>
        imgs.filter((i) => i.offsetParent !== null).map((i) => i.closest('li').id.replace('result-', '')));
      assert.deepEqual(shown, icons);
      assert.equal(await page.isVisible('#popup'), rows !== null);
      if (rows !== null) {
        const popupRows = await page.$$eval('#popup tr', (trs) =>
          trs.filter((r) => r.offsetParent !== null).map((r) => r.id.replace('popup-row-', '')));
        assert.deepEqual(popupRows, rows);
        // Beside the icon it explains, and whole inside the frame.
        const box = await page.locator('#popup').boundingBox();
        const icon = await page.locator(`#result-${anchor} img.zuv`).boundingBox();
        assert.ok(box.x >= icon.x + icon.width, 'the popup is right of its icon');
        assert.ok(box.y <= icon.y && box.y + box.height >= icon.y + icon.height, 'the popup spans its icon');
        assert.ok(box.y >= 0 && box.y + box.height <= 250 && box.x + box.width <= 730, 'inside the frame');
        // Every row has its rating icon and confidence.
        const pictures = await page.$$eval('#popup tr td', (tds) =>
          tds.filter((td) => td.offsetParent !== null).map((td) => getComputedStyle(td).backgroundImage));
        assert.ok(pictures.every((p) => /^url\(/.test(p)), pictures.join());
      }
      await pages.finish();
    });
  }
});
