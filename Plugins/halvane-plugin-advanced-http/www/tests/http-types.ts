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

// Misuse the declarations must refuse.
// @ts-expect-error: no such serializer
halvane.http.setDataSerializer('xml');
// @ts-expect-error: no such trust mode
halvane.http.setServerTrustMode('trustme');
// @ts-expect-error: abort takes the request id, not the promise
halvane.http.abort(halvane.http.get('https://example.test/'));

void load();
