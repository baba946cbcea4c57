import { expect, it } from 'vitest';
import { valueSpans } from './valueSpans';

it.each([
  ['on x.example — free', ['x.example'], [['on ', false], ['x.example', true], [' — free', false]]],
  ['like https://shop.x.example — x.example', ['https://shop.x.example', 'x.example'],
    [['like ', false], ['https://shop.x.example', true], [' — ', false], ['x.example', true]]],
  ['no values here', ['x.example'], [['no values here', false]]],
  ['x.example', ['x.example', ''], [['x.example', true]]],
  ['', ['x'], []],
])('%j', (text, values, spans) => {
  expect(valueSpans(text, values).map((s) => [s.text, s.value])).toEqual(spans);
});
