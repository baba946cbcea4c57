import { expect, it } from 'vitest';
import { NO_MARKS, rowMark, rowMarks } from './rowMarks';

it.each([
  [1, { kept: false, replay: false }],
  [2, { kept: true, replay: false }],
  [3, { kept: true, replay: true }],
  [4, { kept: true, replay: false }],
  [5, { kept: false, replay: false }],
])('request %d of a listing of 2, 3 and 4 up to 5: %j', (seq, want) => {
  const marks = rowMarks(
    [
      { seq: 2, replay: false, whole: true },
      { seq: 3, replay: true, whole: false },
      { seq: 4, replay: false, whole: true },
    ],
    5,
  );
  expect(marks.known).toBe(5);
  expect(rowMark(marks, seq)).toEqual(want);
});

it('takes a null listing as empty', () => {
  expect(rowMarks(null, 0)).toEqual(NO_MARKS);
  expect(rowMark(NO_MARKS, 1)).toEqual({ kept: false, replay: false });
});
