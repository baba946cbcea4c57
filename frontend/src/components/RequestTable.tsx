import { useI18n } from '../i18n/context';
import { NO_MARKS, rowMark, type RowMarks } from '../logic/rowMarks';
import type { Entry } from '../types';

const WIDTHS = [72, 62, undefined, 56, 70];

interface Props {
  entries: readonly Entry[];
  marks?: RowMarks;
  open?: number | null;
  onOpen?: (entry: Entry) => void;
}

// Each kept request opens in full from its path, a button, or from a click
// anywhere on its row; the arrow keys move between those buttons.
export function RequestTable({ entries, marks = NO_MARKS, open = null, onOpen }: Props) {
  const { t } = useI18n();

  const moveFocus = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const row = (e.target as HTMLElement).closest('tr');
    let next = e.key === 'ArrowDown' ? row?.nextElementSibling : row?.previousElementSibling;
    while (next && !next.querySelector('button')) {
      next = e.key === 'ArrowDown' ? next.nextElementSibling : next.previousElementSibling;
    }
    const button = next?.querySelector('button');
    if (!button) return;
    e.preventDefault();
    button.focus();
  };

  // Focusable, so that the keyboard can scroll it.
  return (
    <div class="tn-log" tabIndex={0} role="region" aria-label={t("Requests")}>
      <table>
        <colgroup>
          {WIDTHS.map((w, i) => (
            <col key={i} style={w ? { width: `${w}px` } : undefined} />
          ))}
        </colgroup>
        <thead>
          <tr>
            <th>{t("Time")}</th>
            <th>{t("Method")}</th>
            <th>{t("Path")}</th>
            <th>{t("Status")}</th>
            <th class="num">{t("Duration")}</th>
          </tr>
        </thead>
        <tbody onKeyDown={moveFocus}>
          {entries.map((e) => {
            const mark = rowMark(marks, e.seq);
            const opens = onOpen && mark.kept;
            return (
              <tr
                key={e.seq}
                data-seq={e.seq}
                class={opens ? 'opens' : onOpen ? 'gone' : undefined}
                aria-current={open === e.seq ? 'true' : undefined}
                onClick={opens ? () => onOpen(e) : undefined}
              >
                <td>{e.time}</td>
                <td>{e.method}</td>
                <td class="path" dir="ltr" title={opens || !onOpen ? e.path : t("No longer kept")}>
                  {opens ? (
                    <button
                      type="button"
                      class="tn-open"
                      onClick={(ev) => {
                        ev.stopPropagation();
                        onOpen(e);
                      }}
                    >
                      {mark.replay && (
                        <>
                          <Replayed />{' '}
                        </>
                      )}
                      {e.path}
                    </button>
                  ) : (
                    e.path
                  )}
                </td>
                <td class={`s${String(e.status)[0]}`}>{e.status}</td>
                <td class="num">
                  <span dir="ltr">{`${e.ms} ms`}</span>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {!entries.length && <p class="tn-log-empty muted">{t("Requests appear here when visitors open your link.")}</p>}
    </div>
  );
}

function Replayed() {
  const { t } = useI18n();
  return (
    <bdi class="tn-mark" dir="auto">
      {t("Replayed")}
    </bdi>
  );
}
