import { useI18n } from '../i18n/context';
import type { Entry } from '../types';

const WIDTHS = [72, 62, undefined, 56, 70];

export function RequestTable({ entries }: { entries: readonly Entry[] }) {
  const { t } = useI18n();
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
        <tbody>
          {entries.map((e) => (
            <tr key={e.seq}>
              <td>{e.time}</td>
              <td>{e.method}</td>
              <td class="path" dir="ltr" title={e.path}>
                {e.path}
              </td>
              <td class={`s${String(e.status)[0]}`}>{e.status}</td>
              <td class="num">
                <span dir="ltr">{`${e.ms} ms`}</span>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {!entries.length && <p class="tn-log-empty muted">{t("Requests appear here when visitors open your link.")}</p>}
    </div>
  );
}
