import { useId, useMemo, useRef, useState } from 'preact/hooks';
import * as api from '../api';
import { useI18n } from '../i18n/context';
import { fromBase64 } from '../logic/bytes';
import { curlCommand } from '../logic/curl';
import { replayDraft, replayEdit, type ReplayDraft } from '../logic/replayDraft';
import type { FieldErrors } from '../logic/shareDraft';
import type { Exchange } from '../types';
import { ReplayIcon } from './icons';
import { ReplayEditor } from './ReplayEditor';

interface Props {
  id: string;
  exchange: Exchange;
  url: string;
  onCopy: (text: string) => void;
}

// The window's server reads at most this much of one call.
const CALL_LIMIT = 65_536;

export function ReplayActions({ id, exchange: x, url, onCopy }: Props) {
  const { t } = useI18n();
  const body = x.request.body;
  const bytes = useMemo(() => fromBase64(body.base64), [body.base64]);
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState('');
  const [draft, setDraft] = useState<ReplayDraft | null>(null);
  const [errors, setErrors] = useState<FieldErrors>({});
  const editButton = useRef<HTMLButtonElement>(null);
  const reasonId = useId();

  const reason = !x.request.sent
    ? t("It never reached the site, so it can't be sent again as it was.")
    : x.request.cut
      ? t("Its headers weren't kept whole, so it can't be sent again as it was. Edit and replay sends what was kept.")
      : body.dropped || body.kept < body.total
        ? t("Its body wasn't kept whole, so it can't be sent again as it was.")
        : '';

  const replay = async () => {
    setBusy(true);
    setSent(false);
    setError('');
    try {
      await api.replay(id, x.seq);
      setSent(true);
    } catch (e) {
      setError(api.errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const send = async () => {
    if (!draft || busy) return;
    const edit = replayEdit(draft, bytes);
    if (JSON.stringify(api.replayCall(id, x.seq, edit)).length > CALL_LIMIT) {
      setErrors({ body: t("This request is too large to send from here.") });
      return;
    }
    setBusy(true);
    setSent(false);
    setErrors({});
    try {
      await api.replay(id, x.seq, edit);
    } catch (e) {
      setErrors({ [e instanceof api.ApiError ? e.field : '']: api.errorText(e) });
      return;
    } finally {
      setBusy(false);
    }
    closeEditor();
    setSent(true);
  };

  const openEditor = () => {
    setDraft(replayDraft(x, bytes));
    setSent(false);
    setError('');
  };

  const closeEditor = () => {
    setDraft(null);
    setErrors({});
    editButton.current?.focus();
  };

  const copyCurl = () =>
    onCopy(curlCommand({ url, method: x.method, target: x.target, fields: x.request.received?.fields ?? [], body: bytes }));

  return (
    <div class="tn-replay">
      <div class="tn-replay-bar">
        <button
          type="button"
          class="btn sm primary"
          disabled={!!reason || busy}
          aria-busy={busy && !draft ? 'true' : undefined}
          aria-describedby={reason ? reasonId : undefined}
          onClick={replay}
        >
          <ReplayIcon />
          {t("Replay")}
        </button>
        <button
          type="button"
          class="btn sm"
          ref={editButton}
          aria-expanded={draft !== null}
          onClick={draft ? closeEditor : openEditor}
        >
          {t("Edit and replay")}
        </button>
        <button type="button" class="btn sm" onClick={copyCurl}>
          {t("Copy as curl")}
        </button>
      </div>
      {reason && (
        <p class="help muted" id={reasonId}>
          {reason}
        </p>
      )}
      {sent && (
        <p class="tn-sent" role="status">
          {t("Sent again: the site's answer is the newest request in the list.")}
        </p>
      )}
      {error && (
        <p class="field-err" role="alert" dir="auto">
          {error}
        </p>
      )}
      {draft && (
        <ReplayEditor draft={draft} errors={errors} busy={busy} onChange={setDraft} onCancel={closeEditor} onSend={send} />
      )}
    </div>
  );
}
