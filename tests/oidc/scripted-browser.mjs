#!/usr/bin/env node
// A scripted web browser for the sign-in end-to-end tests, installed as the
// default http(s) handler of a private XDG data folder (desktop.mjs). It is
// launched with the authorization URL, follows it, logs in through the
// test provider's development pages and returns to the app: a GET or a
// form POST to the loopback listener, or, for another scheme, a hand-off
// to the desktop (`gio open`, which reaches the app registered with
// `halvane register`).
//
// What it does is read from $SCRIPTED_BROWSER_DIR/mode at each launch:
//   login <name>          sign in as <name>
//   tamper <name>         sign in, then return with another state
//   nothing               open nothing (the user walks away: Cancel)
// Each step is appended to $SCRIPTED_BROWSER_DIR/log.jsonl.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const dir = process.env.SCRIPTED_BROWSER_DIR;
const [url] = process.argv.slice(2);
const log = (entry) => fs.appendFileSync(path.join(dir, 'log.jsonl'), JSON.stringify(entry) + '\n');
const [mode, name = 'ada'] = fs.readFileSync(path.join(dir, 'mode'), 'utf8').trim().split(/\s+/);
log({ launched: url, mode });
if (mode === 'nothing') process.exit(0);

const cookies = new Map();
function remember(response) {
  for (const line of response.headers.getSetCookie?.() ?? []) {
    const [pair] = line.split(';');
    const eq = pair.indexOf('=');
    cookies.set(pair.slice(0, eq).trim(), pair.slice(eq + 1));
  }
}
const cookieHeader = () => [...cookies].map(([k, v]) => `${k}=${v}`).join('; ');
const decode = (text) => text.replace(/&#x([0-9a-f]+);/gi, (_, h) => String.fromCharCode(parseInt(h, 16)))
  .replace(/&#(\d+);/g, (_, d) => String.fromCharCode(+d)).replace(/&quot;/g, '"').replace(/&lt;/g, '<')
  .replace(/&gt;/g, '>').replace(/&amp;/g, '&');

function tampered(target) {
  const u = new URL(target);
  if (u.searchParams.has('state')) u.searchParams.set('state', u.searchParams.get('state') + 'x');
  return u.toString();
}

async function request(method, target, form) {
  const options = { method, redirect: 'manual', headers: { cookie: cookieHeader() } };
  if (form) {
    options.body = new URLSearchParams(form).toString();
    options.headers['content-type'] = 'application/x-www-form-urlencoded';
  }
  const response = await fetch(target, options);
  remember(response);
  const body = await response.text();
  log({ method, url: target.split('?')[0], status: response.status });
  return { response, body };
}

let method = 'GET';
let target = url;
let form = null;
for (let step = 0; step < 20; step++) {
  const scheme = target.slice(0, target.indexOf(':'));
  if (scheme !== 'http' && scheme !== 'https') {
    // Back to the app through the desktop's handler of its scheme.
    const back = mode === 'tamper' ? tampered(target) : target;
    const result = spawnSync('gio', ['open', back], { encoding: 'utf8', timeout: 30000 });
    log({ handedOff: back.split('?')[0], status: result.status, stderr: result.stderr });
    process.exit(0);
  }
  const isReturn = new URL(target).hostname === '127.0.0.1' && /\/(oauth2redirect|signinwithapple)$/.test(new URL(target).pathname);
  if (isReturn && mode === 'tamper') {
    if (form && form.state) form.state += 'x';
    else target = tampered(target);
  }
  const { response, body } = await request(method, target, form);
  if (isReturn) process.exit(0);
  const location = response.headers.get('location');
  if (location) {
    target = new URL(location, target).toString();
    method = 'GET';
    form = null;
    continue;
  }
  const formMatch = body.match(/<form[^>]*action="([^"]*)"[^>]*>([\s\S]*?)<\/form>/i) ||
                    body.match(/<form[^>]*method="post"[^>]*action="([^"]*)"[^>]*>([\s\S]*?)<\/form>/i);
  if (!formMatch) {
    log({ stuck: target, status: response.status, body: body.slice(0, 300) });
    process.exit(1);
  }
  form = {};
  for (const [tag] of formMatch[2].matchAll(/<input[^>]*>/gi)) {
    const attribute = (name) => (tag.match(new RegExp(`\\s${name}="([^"]*)"`, 'i')) || [])[1];
    if (attribute('name')) form[attribute('name')] = decode(attribute('value') ?? '');
  }
  if (form.prompt === 'login') Object.assign(form, { login: name, password: 'any' });
  target = new URL(decode(formMatch[1]), target).toString();
  method = 'POST';
}
log({ stuck: target });
process.exit(1);
