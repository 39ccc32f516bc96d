// The internal pages in headless Chromium, answered from the module's own resources.
//
// Chromium cannot load the "zuv:" scheme, so every page is opened under a made-up origin
// (http://zuv.invalid/NAME) whose requests are intercepted and answered by running
// `zuvctl page zuv:NAME -`: the bytes and the MIME type are exactly what the module serves.
// Only here, in the answers of text types, "zuv:" references are mapped to that origin.
//
// Environment: ZUVCTL (the zuvctl program, required), ZUV_CHROMIUM (the browser binary,
// default /usr/lib/chromium/chromium).

'use strict';

const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = (() => {
  try {
    return require('playwright-core');
  } catch (error) {
    throw new Error('playwright-core is not installed: run scripts/install-page-tests.sh (' + error.message + ')');
  }
})();

const ORIGIN = 'http://zuv.invalid/';
const CHROMIUM = process.env.ZUV_CHROMIUM || '/usr/lib/chromium/chromium';
const TEXT_TYPES = /^text\//;

// The "zuv:" address a request of the made-up origin stands for.
function addressOf(url) {
  const parsed = new URL(url);
  return 'zuv:' + parsed.pathname.substring(1) + parsed.search;
}

// The made-up origin's URL of a "zuv:" address.
function urlOf(address) {
  return ORIGIN + String(address).replace(/^zuv:/, '');
}

class Harness {
  constructor(browser, home) {
    this.browser = browser;
    this.home = home;
    this.served = new Map();
    // Per page: the script errors, the requests the module could not answer, the addresses asked.
    this.errors = [];
    this.missing = [];
    this.requested = [];
  }

  static async start() {
    const zuvctl = process.env.ZUVCTL;
    if (!zuvctl || !fs.existsSync(zuvctl)) throw new Error('ZUVCTL must name the built zuvctl program');
    const browser = await chromium.launch({
      executablePath: CHROMIUM,
      args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
    });
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zuv-pages-'));
    return new Harness(browser, home);
  }

  async stop() {
    await this.browser.close();
    fs.rmSync(this.home, { recursive: true, force: true });
  }

  // What the module serves for an address: { ok, mime, body (Buffer), report }.
  fetch(address) {
    if (this.served.has(address)) return this.served.get(address);
    const answer = new Promise((resolve) => {
      execFile(process.env.ZUVCTL, ['page', address, '-'],
               { encoding: 'buffer', maxBuffer: 16 << 20, env: { ...process.env, ZUV_HOME: this.home } },
               (error, stdout, stderr) => {
                 const report = stderr.toString('utf8');
                 const mime = (/^mime: (.*)$/m.exec(report) || [])[1] || '';
                 resolve({ ok: !error, mime, body: stdout, report });
               });
    });
    this.served.set(address, answer);
    return answer;
  }

  // The bytes as the page receives them: "zuv:" references point at the made-up origin.
  static mapped(answer) {
    if (!TEXT_TYPES.test(answer.mime)) return answer.body;
    return Buffer.from(answer.body.toString('utf8').replace(/zuv:/g, ORIGIN), 'utf8');
  }

  async answer(route) {
    const address = addressOf(route.request().url());
    this.requested.push(address);
    const answer = await this.fetch(address);
    if (!answer.ok) {
      this.missing.push(address);
      await route.fulfill({ status: 404, contentType: 'text/plain', body: answer.report });
      return;
    }
    const type = TEXT_TYPES.test(answer.mime) ? answer.mime + '; charset=utf-8' : answer.mime;
    await route.fulfill({ status: 200, contentType: type, body: Harness.mapped(answer) });
  }

  // A fresh page (own context: no cookies or history shared between tests) at a "zuv:"
  // address, waited for until loaded with every resource it asked for.
  async open(address, { viewport = { width: 1024, height: 768 } } = {}) {
    this.errors = [];
    this.missing = [];
    this.requested = [];
    const context = await this.browser.newContext({ viewport });
    await context.route(ORIGIN + '**', (route) => this.answer(route));
    // Anything else would leave the machine: refused.
    await context.route((url) => !url.href.startsWith(ORIGIN) && !/^(about|data):/.test(url.protocol),
                        (route) => route.abort());
    const page = await context.newPage();
    page.on('pageerror', (error) => this.errors.push(String(error)));
    page.on('console', (message) => {
      if (message.type() === 'error') this.errors.push(message.text());
    });
    await page.goto(urlOf(address), { waitUntil: 'load' });
    return page;
  }

  // Closes the page's context and answers what went wrong while it was open.
  async close(page) {
    await page.context().close();
    return { errors: this.errors, missing: this.missing };
  }

  // Closes the page, which must have run without script errors and found every resource it
  // asked for.
  async finish(page) {
    const { errors, missing } = await this.close(page);
    if (errors.length) throw new Error('script errors on the page: ' + errors.join('; '));
    if (missing.length) throw new Error('resources the module does not serve: ' + missing.join(', '));
  }
}

// What every test file shares: one browser for the file's tests, started before the first and
// stopped after the last, and the page under test, which must have run clean (no script
// error, every resource served) by the end of each test:
//
//   const pages = pageSession();
//   test('...', async () => { const page = await pages.open('zuv:blocked'); ... });
//
// A test that opens several pages, or subtests that each open one, call finish() to check
// each page as it is done with.
function pageSession() {
  const { before, after, afterEach } = require('node:test');
  const session = {
    harness: null,
    page: null,
    // Opens the page under test, after closing (and checking) the one still open.
    async open(address, options) {
      await session.finish();
      session.page = await session.harness.open(address, options);
      return session.page;
    },
    // Closes the page under test, which must have run clean; nothing when none is open.
    async finish() {
      if (!session.page) return;
      const open = session.page;
      session.page = null;
      await session.harness.finish(open);
    },
  };
  before(async () => { session.harness = await Harness.start(); });
  after(async () => { await session.harness.stop(); });
  afterEach(() => session.finish());
  return session;
}

module.exports = { Harness, ORIGIN, addressOf, urlOf, pageSession };
