// Compiled with tsc --strict (no output) by the plugin_advanced_http_types
// test: the way apps use halvane.http type-checks against http.d.ts.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
import type { HttpError, HttpResponse } from '../http';

interface Profile { name: string; age: number }

async function load(): Promise<void> {
  const http = halvane.http;
  http.setHeader('Authorization', 'Bearer t');
  http.setHeader('X-Old', null);
  http.setDataSerializer('json');
  http.setRequestTimeout(30);
  await http.setServerTrustMode('pinned');

  const request = http.get<Profile>('https://example.test/me', { page: 2, full: true }, { Accept: 'application/json' },
                                    { responseType: 'json' });
  const id: string = request.requestId;
  const response: HttpResponse<Profile> = await request;
  const name: string | undefined = response.data?.name;
  console.log(id, name, response.headers['content-type'], response.status);

  await http.post('https://example.test/items', { a: 1 }, {}, { serializer: 'urlencoded' });
  await http.delete('https://example.test/items/1');
  await http.uploadFile('https://example.test/up', ['file:///a.png'], ['pic']);
  const saved = await http.downloadFile('https://example.test/a.bin', '/data/a.bin');
  console.log(saved.file?.nativeURL);
  const aborted: { aborted: boolean } = await http.abort(id);
  console.log(aborted.aborted);

  try {
    await http.sendRequest('https://example.test/', { method: 'patch', data: { b: 2 }, timeout: 5 });
  } catch (e) {
    const error = e as HttpError;
    console.log(error.status === -8 ? 'aborted' : error.error);
  }
  await http.setClientAuthMode('buffer', { rawPkcs: new Uint8Array([1]), pkcsPassword: 'p' });
}

// The callback forms apps already use: each answers the request id.
function callbacks(): void {
  const http = halvane.http;
  const onError = (e: HttpError): void => console.log(e.status, e.error);
  const ids: string[] = [
    http.get<Profile>('https://example.test/me', { page: 1 }, { Accept: 'application/json' },
                      (r) => console.log(r.data?.age), onError),
    http.head('https://example.test/', null, null, null, onError),
    http.delete('https://example.test/items/1', {}, {}, (r) => console.log(r.status)),
    http.options('https://example.test/', {}, {}, (r) => console.log(r.headers.allow)),
    http.post<{ id: number }>('https://example.test/items', { a: 1 }, {}, (r) => console.log(r.data?.id), onError),
    http.put('https://example.test/items/1', { a: 2 }, {}, undefined, onError),
    http.patch('https://example.test/items/1', { a: 3 }, null, (r) => console.log(r.url)),
    http.uploadFile('https://example.test/up', { album: 'x' }, {}, 'file:///data/a.png', 'pic',
                    (r) => console.log(r.status), onError),
    http.downloadFile('https://example.test/a.bin', {}, {}, '/data/a.bin', (r) => console.log(r.file?.fullPath), onError),
    http.sendRequest('https://example.test/up', { method: 'upload', filePath: 'file:///data/a.png', name: 'pic' },
                     (r) => console.log(r.status), onError),
  ];
  http.abort(ids[0], (r) => console.log(r.aborted), onError);
  http.setServerTrustMode('nocheck', () => console.log('trusting'), onError);
  http.setClientAuthMode('none', null, () => console.log('no certificate'));
  http.setClientAuthMode('none', () => console.log('no certificate'), onError);
  http.setHeader('api.example.test', 'Authorization', 'Bearer t');
  const forHost: Record<string, string> = http.getHeaders('api.example.test');
  console.log(ids.length, forHost.Authorization, http.getHeaders()['X-App']);
}

async function promises(): Promise<void> {
  const http = halvane.http;
  const up: HttpResponse = await http.uploadFile('https://example.test/up', null, null, 'file:///data/a.png', 'pic');
  const down = await http.downloadFile('https://example.test/a.bin', { v: 2 }, {}, '/data/a.bin');
  const sent = http.sendRequest('https://example.test/up', { method: 'upload', files: ['file:///a', 'file:///b'], names: ['a', 'b'] });
  console.log(up.status, down.file?.name, sent.requestId);
}

// Misuse the declarations must refuse.
// @ts-expect-error: a request with callbacks answers the request id, not a promise
void halvane.http.get('https://example.test/', null, null, () => undefined).then(() => undefined);
// @ts-expect-error: the success callback gets the response, not a text
halvane.http.post('https://example.test/', {}, {}, (text: string) => console.log(text));
// @ts-expect-error: an upload names the part of its file
halvane.http.uploadFile('https://example.test/up', {}, {}, 'file:///data/a.png');
// @ts-expect-error: no such serializer
halvane.http.setDataSerializer('xml');
// @ts-expect-error: no such trust mode
halvane.http.setServerTrustMode('trustme');
// @ts-expect-error: abort takes the request id, not the promise
halvane.http.abort(halvane.http.get('https://example.test/'));

void load();
callbacks();
void promises();
