// The HTTP tests' own server: certificates made with openssl, and an nginx
// run in the foreground on free 127.0.0.1 ports, stopped by the test.
//
//   const server = await startNginx();
//   server.http, server.https ...   base URLs ("http://127.0.0.1:PORT")
//   server.certs.ca                 PEM of the test CA (HALVANE_HTTP_CA_FILE)
//   await server.stop();
//
// Locations (on every port):
//   /echo       the request as the server got it: request line and headers,
//               a blank line, then the body, byte for byte
//   /text/...   a short text; /latin1 one in ISO-8859-1; /big a 64 KiB text (gzip)
//   /status/404 "Not here" with 404; /status/500 "Broken here" with 500; /redirect a 302 to /echo; /notmodified 304
//   /slow       40 KiB of random bytes at 8 KiB/s; /stall answers after 30 s
//   /file/NAME  files of the fixture's data folder (/raw/NAME: the same, never gzipped)
//   /setcookie  two session cookies; /persistentcookie one that lasts an hour
//   /drop       reads the request body and answers its length ("dropped N"), for uploads
// The client-certificate port answers 403 unless the client's certificate
// verified (ssl_verify_client optional, the test CA with its intermediate).
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

function openssl(cwd, ...args) {
  const run = spawnSync('openssl', args, { cwd, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`openssl ${args.join(' ')}: ${run.stderr}`);
  return run.stdout;
}

// A CA, an intermediate under it, servers and clients under the intermediate.
export function makeCertificates(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const ext = (name, text) => { fs.writeFileSync(path.join(dir, name), text); return name; };
  const caExt = ext('ca.ext', 'basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign\n');
  const serverExt = ext('server.ext', 'basicConstraints=CA:false\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n');
  const otherExt = ext('other.ext', 'basicConstraints=CA:false\nsubjectAltName=DNS:other.test\nextendedKeyUsage=serverAuth\n');
  const clientExt = ext('client.ext', 'basicConstraints=CA:false\nextendedKeyUsage=clientAuth\n');
  const key = (name) => openssl(dir, 'genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256', '-out', `${name}.key`);
  const request = (name, subject) => openssl(dir, 'req', '-new', '-key', `${name}.key`, '-subj', subject, '-out', `${name}.csr`);
  const sign = (name, issuer, extFile, days = '30') => openssl(dir, 'x509', '-req', '-in', `${name}.csr`, '-CA', `${issuer}.pem`,
    '-CAkey', `${issuer}.key`, '-CAcreateserial', '-days', days, '-extfile', extFile, '-out', `${name}.pem`);

  key('ca');
  openssl(dir, 'req', '-x509', '-new', '-key', 'ca.key', '-subj', '/CN=Halvane Test CA', '-days', '30',
    '-addext', 'basicConstraints=critical,CA:true', '-addext', 'keyUsage=critical,keyCertSign,cRLSign', '-out', 'ca.pem');
  key('intermediate'); request('intermediate', '/CN=Halvane Test Intermediate'); sign('intermediate', 'ca', caExt);
  for (const [name, subject, extFile] of [['server', '/CN=127.0.0.1', serverExt], ['other', '/CN=other.test', otherExt],
    ['client', '/CN=Halvane Test Client', clientExt]]) {
    key(name); request(name, subject); sign(name, 'intermediate', extFile);
  }
  // For 127.0.0.1 under the intermediate, but its validity ended yesterday.
  key('expired'); request('expired', '/CN=127.0.0.1'); sign('expired', 'intermediate', serverExt, '-1');
  // Self-signed, for 127.0.0.1 too: trusted by nobody, pinned by the "wrong pin" tests.
  key('selfsigned');
  openssl(dir, 'req', '-x509', '-new', '-key', 'selfsigned.key', '-subj', '/CN=127.0.0.1', '-days', '30',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-out', 'selfsigned.pem');
  const cat = (out, ...names) => fs.writeFileSync(path.join(dir, out), names.map((n) => fs.readFileSync(path.join(dir, n))).join(''));
  cat('server-chain.pem', 'server.pem', 'intermediate.pem');
  cat('other-chain.pem', 'other.pem', 'intermediate.pem');
  cat('expired-chain.pem', 'expired.pem', 'intermediate.pem');
  cat('client-ca.pem', 'ca.pem');
  // DER copies for pinning (www/certificates/*.cer).
  for (const name of ['ca', 'intermediate', 'server', 'selfsigned']) {
    openssl(dir, 'x509', '-in', `${name}.pem`, '-outform', 'DER', '-out', `${name}.cer`);
  }
  // The client's PKCS#12 with its intermediate; one without; a legacy (RC2/3DES) one.
  openssl(dir, 'pkcs12', '-export', '-inkey', 'client.key', '-in', 'client.pem', '-certfile', 'intermediate.pem',
    '-passout', 'pass:p12-secret', '-out', 'client.p12');
  openssl(dir, 'pkcs12', '-export', '-inkey', 'client.key', '-in', 'client.pem', '-passout', 'pass:p12-secret',
    '-out', 'client-leaf-only.p12');
  openssl(dir, 'pkcs12', '-export', '-legacy', '-inkey', 'client.key', '-in', 'client.pem', '-certfile', 'intermediate.pem',
    '-passout', 'pass:p12-secret', '-out', 'client-legacy.p12');
  return {
    dir,
    ca: path.join(dir, 'ca.pem'),
    der: (name) => fs.readFileSync(path.join(dir, `${name}.cer`)),
    p12: (name) => fs.readFileSync(path.join(dir, `${name}.p12`)),
    passphrase: 'p12-secret',
  };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function waitForPort(port, timeoutMs = 10000) {
  const until = Date.now() + timeoutMs;
  return new Promise((resolve, reject) => {
    const attempt = () => {
      const socket = net.connect(port, '127.0.0.1');
      socket.once('connect', () => { socket.destroy(); resolve(); });
      socket.once('error', () => {
        socket.destroy();
        if (Date.now() > until) reject(new Error(`nginx did not listen on ${port}`));
        else setTimeout(attempt, 50);
      });
    };
    attempt();
  });
}

function echoModulePath() {
  const conf = '/etc/nginx/modules-enabled/50-mod-http-echo.conf';
  if (fs.existsSync(conf)) {
    const match = /load_module\s+(\S+);/.exec(fs.readFileSync(conf, 'utf8'));
    if (match) return match[1].startsWith('/') ? match[1] : path.join('/usr/share/nginx', match[1]);
  }
  return '/usr/lib/nginx/modules/ngx_http_echo_module.so';
}

const locations = `
    add_header Access-Control-Allow-Origin * always;
    add_header Access-Control-Allow-Headers * always;
    location = /echo {
      echo_read_request_body;
      echo -n $echo_client_request_headers;
      echo_request_body;
    }
    location /text/ { default_type text/plain; return 200 "hello from $uri"; }
    location = /latin1 { default_type "text/plain; charset=iso-8859-1"; alias DATA/latin1.txt; }
    location = /big { default_type text/plain; alias DATA/big.txt; }
    location = /status/404 { default_type text/plain; return 404 "Not here"; }
    location = /status/500 { default_type text/plain; return 500 "Broken here"; }
    location = /redirect { return 302 /echo; }
    location = /redirect-file { return 302 file:///etc/passwd; }
    location = /notmodified { return 304; }
    location = /slow { alias DATA/slow.bin; default_type application/octet-stream; gzip off; limit_rate_after 0; limit_rate 8k; }
    location = /stall { echo_sleep 30; echo late; }
    location /file/ { alias DATA/; }
    location /raw/ { alias DATA/; default_type application/octet-stream; gzip off; }
    location = /persistentcookie { add_header Set-Cookie "kept=yes; Path=/; Max-Age=3600"; return 200 "ok"; }
    location = /drop { client_max_body_size 0; echo_read_request_body; echo -n "dropped $content_length"; }
    location = /setcookie { add_header Set-Cookie "a=1; Path=/"; add_header Set-Cookie "b=2; Path=/"; return 200 "ok"; }
`;

// Starts nginx; answers { http, https, other, selfsigned, expired, mtls, certs, data, stop }.
// A free port can be taken by someone else before nginx binds it: then it
// starts again on other ports (three tries).
export async function startNginx() {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startNginxOnce();
    } catch (error) {
      if (attempt >= 3 || !/exited|did not listen/.test(error.message)) throw error;
    }
  }
}

async function startNginxOnce() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-nginx-'));
  const certs = makeCertificates(path.join(root, 'certs'));
  const data = path.join(root, 'data');
  fs.mkdirSync(data);
  fs.writeFileSync(path.join(data, 'latin1.txt'), Buffer.from([0x63, 0x61, 0x66, 0xe9]));
  fs.writeFileSync(path.join(data, 'big.txt'), 'gzip me please. '.repeat(4096));
  fs.writeFileSync(path.join(data, 'slow.bin'), crypto.randomBytes(40 * 1024));
  const ports = { http: await freePort(), https: await freePort(), other: await freePort(),
                  selfsigned: await freePort(), expired: await freePort(), mtls: await freePort() };
  const c = (name) => path.join(certs.dir, name);
  const tls = (cert, key) => `ssl_certificate ${c(cert)}; ssl_certificate_key ${c(key)};`;
  const body = locations.replaceAll('DATA', data);
  const conf = `
load_module ${echoModulePath()};
daemon off;
master_process off;
worker_processes 1;
pid ${root}/nginx.pid;
error_log ${root}/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path ${root}/body;
  proxy_temp_path ${root}/proxy;
  fastcgi_temp_path ${root}/fastcgi;
  uwsgi_temp_path ${root}/uwsgi;
  scgi_temp_path ${root}/scgi;
  client_body_buffer_size 4m;
  client_max_body_size 64m;
  gzip on; gzip_types text/plain; gzip_min_length 100;
  server { listen 127.0.0.1:${ports.http}; ${body} }
  server { listen 127.0.0.1:${ports.https} ssl; ${tls('server-chain.pem', 'server.key')} ${body} }
  server { listen 127.0.0.1:${ports.other} ssl; ${tls('other-chain.pem', 'other.key')} ${body} }
  server { listen 127.0.0.1:${ports.selfsigned} ssl; ${tls('selfsigned.pem', 'selfsigned.key')} ${body} }
  server { listen 127.0.0.1:${ports.expired} ssl; ${tls('expired-chain.pem', 'expired.key')} ${body} }
  server {
    listen 127.0.0.1:${ports.mtls} ssl; ${tls('server-chain.pem', 'server.key')}
    ssl_client_certificate ${c('client-ca.pem')}; ssl_verify_client optional_no_ca; ssl_verify_depth 3;
    location / {
      if ($ssl_client_verify != SUCCESS) { return 403 "client certificate: $ssl_client_verify"; }
      default_type text/plain;
      return 200 "hello $ssl_client_s_dn";
    }
  }
}
`;
  fs.writeFileSync(path.join(root, 'nginx.conf'), conf);
  const child = spawn('nginx', ['-p', root, '-c', path.join(root, 'nginx.conf'), '-e', path.join(root, 'error.log')],
                      { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try {
    await Promise.race([
      Promise.all(Object.values(ports).map((port) => waitForPort(port))),
      exited.then((code) => { throw new Error(`nginx exited (${code}): ${stderr}`); }),
    ]);
  } catch (error) {
    child.kill('SIGKILL');
    await exited;
    fs.rmSync(root, { recursive: true, force: true });
    throw error;
  }
  const url = (scheme, port) => `${scheme}://127.0.0.1:${port}`;
  return {
    http: url('http', ports.http),
    https: url('https', ports.https),
    other: url('https', ports.other),
    selfsigned: url('https', ports.selfsigned),
    expired: url('https', ports.expired),
    mtls: url('https', ports.mtls),
    certs,
    data,
    root,
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
        await exited;
        clearTimeout(timer);
      }
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}
