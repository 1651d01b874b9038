// A throwaway self-signed certificate for the loopback HTTPS stand-ins of outside sites.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

/** Writes `<name>-key.pem` and `<name>-cert.pem` into `dir` for the given subject names; answers their paths. */
export function makeTestCertificate(dir, name, altNames = 'DNS:localhost') {
  const key = join(dir, `${name}-key.pem`);
  const cert = join(dir, `${name}-cert.pem`);
  execFileSync(
    'openssl',
    [
      'req',
      '-x509',
      '-newkey',
      'ec',
      '-pkeyopt',
      'ec_paramgen_curve:prime256v1',
      '-nodes',
      '-days',
      '1',
      '-subj',
      '/CN=localhost',
      '-addext',
      `subjectAltName=${altNames}`,
      '-keyout',
      key,
      '-out',
      cert,
    ],
    { stdio: 'ignore' },
  );
  return { key, cert };
}
