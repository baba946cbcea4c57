import { expect, it } from 'vitest';
import { pressedPort } from './ports';

it.each([
  ['8080', 8080],
  [':8080', 8080],
  ['http://localhost:8080/', 8080],
  ['http://localhost:8080', 8080],
  ['http://localhost', 80],
  ['http://localhost:80', 80],
  ['http://LOCALHOST:5173/', 5173],
  ['3000', 3000],
  ['http://localhost:8080/shop', undefined],
  ['127.0.0.1:8080', undefined],
  ['http://127.0.0.1:8080/', undefined],
  ['https://localhost:8080/', undefined],
  ['8081', undefined],
  ['123456', undefined],
  ['', undefined],
  ['localhost:8080', undefined],
])('%j presses %s', (address, port) => {
  expect(pressedPort(address)).toBe(port);
});
