// The job loop of the browser tests: one headless chromium (Debian's, through
// playwright-core) serves every job. The jobs come one a line on standard input, as JSON;
// each ends with the line "job passed" or "job failed". They share one page of one context,
// made while the servers start (a context's first page starts a renderer, the dearest step
// after the browser's own start): between jobs the page goes blank and the context's
// cookies are cleared, so no job sees an earlier one's session; the pages keep nothing else
// in the browser.
'use strict';
const readline = require('readline');
const { chromium } = require('playwright-core');

function check(cond, what) {
  if (!cond) throw new Error('check failed: ' + what);
  console.log('ok: ' + what);
}

// runJob(page, job): one job on the shared page.
async function serveJobs(runJob) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const context = await browser.newContext();
    // Pages and navigations get a minute: a loaded machine serves them slowly.
    context.setDefaultTimeout(60000);
    const page = await context.newPage();
    for await (const line of readline.createInterface({ input: process.stdin })) {
      if (!line.trim()) continue;
      try {
        await runJob(page, JSON.parse(line));
        console.log('job passed');
      } catch (e) {
        console.error(e);
        console.log('job failed');
      }
      page.removeAllListeners('dialog');
      await page.goto('about:blank');
      await context.clearCookies();
    }
  } finally {
    await browser.close();
  }
}

module.exports = { check, serveJobs };
