// A small server speaking the subset of the ntfy HTTP protocol the push
// service uses, on 127.0.0.1 and a random port:
//   GET  /<topic>/json?since=all|<id>   newline-delimited JSON: an "open" record, the cached
//                                       messages after `since` (all for "all" or an unknown id),
//                                       then every new one while the stream stays open
//   POST /<topic>                       the body is the message; "Title" header; answers the record
// With `token`, both need "Authorization: Bearer <token>" (401 otherwise). `failPublish(status)`
// makes publishing answer that status; `sendRaw(topic, text)` writes any bytes to the open
// streams; `requests` lists what arrived (method, path, query,
// whether the token was right).
import http from 'node:http';
import crypto from 'node:crypto';

export async function startNtfy({ token = null } = {}) {
  const topics = new Map();  // topic → { messages: [], streams: Set<res> }
  const requests = [];
  let publishFailure = null;
  const topicOf = (name) => {
    if (!topics.has(name)) topics.set(name, { messages: [], streams: new Set() });
    return topics.get(name);
  };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const parts = url.pathname.split('/').filter(Boolean);
    const authorized = !token || req.headers.authorization === `Bearer ${token}`;
    requests.push({ method: req.method, path: url.pathname, since: url.searchParams.get('since'),
      authorized, authorization: req.headers.authorization || null });
    if (!authorized) {
      res.writeHead(401, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ code: 40101, http: 401, error: 'unauthorized' }));
      return;
    }
    if (req.method === 'GET' && parts.length === 2 && parts[1] === 'json') {
      const topic = topicOf(parts[0]);
      res.writeHead(200, { 'Content-Type': 'application/x-ndjson; charset=utf-8' });
      res.write(JSON.stringify({ id: crypto.randomBytes(6).toString('hex'), time: Math.floor(Date.now() / 1000),
        event: 'open', topic: parts[0] }) + '\n');
      const since = url.searchParams.get('since') || 'all';
      const at = topic.messages.findIndex((m) => m.id === since);
      for (const message of at >= 0 ? topic.messages.slice(at + 1) : topic.messages) res.write(JSON.stringify(message) + '\n');
      topic.streams.add(res);
      req.on('close', () => topic.streams.delete(res));
      return;
    }
    if ((req.method === 'POST' || req.method === 'PUT') && parts.length === 1) {
      let body = '';
      req.on('data', (chunk) => { body += chunk; });
      req.on('end', () => {
        if (publishFailure) {
          res.writeHead(publishFailure, { 'Content-Type': 'application/json' });
          res.end(JSON.stringify({ code: publishFailure * 100 + 1, http: publishFailure, error: 'publishing failed' }));
          return;
        }
        const message = publishTo(parts[0], body, req.headers.title);
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(message));
      });
      return;
    }
    res.writeHead(404);
    res.end();
  });
  function publishTo(name, text, title) {
    const topic = topicOf(name);
    const message = { id: crypto.randomBytes(6).toString('hex'), time: Math.floor(Date.now() / 1000), event: 'message',
      topic: name, message: text, ...(title ? { title } : {}) };
    topic.messages.push(message);
    for (const res of topic.streams) res.write(JSON.stringify(message) + '\n');
    return message;
  }
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    publish: (topic, text, title) => publishTo(topic, text, title),
    // Writes bytes as they are to the topic's open streams (a broken or hostile server).
    sendRaw: (topic, text) => { for (const res of topicOf(topic).streams) res.write(text); },
    failPublish: (status) => { publishFailure = status; },
    // Resolves once a stream of that topic is open.
    waitForStream: (topic, timeoutMs = 10000) => new Promise((resolve, reject) => {
      const started = Date.now();
      const poll = setInterval(() => {
        if (topicOf(topic).streams.size > 0) { clearInterval(poll); resolve(); }
        else if (Date.now() - started > timeoutMs) { clearInterval(poll); reject(new Error(`no stream of ${topic}`)); }
      }, 20);
    }),
    streams: (topic) => topicOf(topic).streams.size,
    close: () => new Promise((resolve) => {
      for (const topic of topics.values()) for (const res of topic.streams) res.destroy();
      server.closeAllConnections?.();
      server.close(() => resolve());
    }),
  };
}
