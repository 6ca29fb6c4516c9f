// The job loop of the browser tests: one headless chromium (Debian's, through
// playwright-core) serves every job. The jobs come one a line on standard input, as JSON;
// each runs in a fresh browser context (no cookie of an earlier job) and ends with the line
// "job passed" or "job failed".
'use strict';
const readline = require('readline');
const { chromium } = require('playwright-core');

function check(cond, what) {
  if (!cond) throw new Error('check failed: ' + what);
  console.log('ok: ' + what);
}

// runJob(context, job): one job in its fresh context.
async function serveJobs(runJob) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    for await (const line of readline.createInterface({ input: process.stdin })) {
      if (!line.trim()) continue;
      const context = await browser.newContext();
      // Pages and navigations get a minute: a loaded machine serves them slowly.
      context.setDefaultTimeout(60000);
      try {
        await runJob(context, JSON.parse(line));
        console.log('job passed');
      } catch (e) {
        console.error(e);
        console.log('job failed');
      } finally {
        await context.close();
      }
    }
  } finally {
    await browser.close();
  }
}

module.exports = { check, serveJobs };
