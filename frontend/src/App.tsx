import { useLayoutEffect, useMemo, useState } from 'preact/hooks';
import * as api from './api';
import { AccessDialog } from './components/AccessDialog';
import { AddressRow } from './components/AddressRow';
import { Footer } from './components/Footer';
import { Header } from './components/Header';
import { NoticeDialog } from './components/NoticeDialog';
import { ShareDialog } from './components/ShareDialog';
import { TunnelPanel } from './components/TunnelPanel';
import { WithValues } from './components/WithValues';
import { useTunnels } from './hooks/useTunnels';
import { useWindowState } from './hooks/useWindowState';
import { I18n } from './i18n/context';
import { loadTranslator } from './i18n/dictionaries';
import { applyLanguage, browserLanguages, chooseLanguage } from './i18n/languages';
import { languageSwitch, type LanguageView } from './i18n/languageSwitch';
import { copyText } from './logic/clipboard';
import { LINK_NAME } from './logic/linkName';
import { accessOf, knownDraft, newDraft, type AccessDraft, type FieldErrors, type ShareDraft } from './logic/shareDraft';
import type { ShareView } from './types';

const TOAST_MS = 1500;

export function App() {
  const [language, setLanguage] = useState<LanguageView>({ translator: null, choice: '' });
  const [copied, setCopied] = useState(false);
  const [draft, setDraft] = useState<ShareDraft | null>(null);
  // Who may open a live link, while its dialog is open.
  const [editing, setEditing] = useState<{ id: string; access: AccessDraft } | null>(null);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [busy, setBusy] = useState(false);

  const languages = useMemo(() => languageSwitch(loadTranslator, setLanguage), []);
  const tr = language.translator;
  // Before the browser paints, so that the page never shows in the wrong direction.
  useLayoutEffect(() => {
    if (tr) applyLanguage(document.documentElement, tr.code);
  }, [tr]);

  const { state, read: readState } = useWindowState((s) => {
    if (!languages.started()) languages.choose(chooseLanguage(s.settings.lang, browserLanguages()));
  });
  const { tunnels, load: loadTunnels, loadAfterShare } = useTunnels();

  if (!state || !tr) return <div class="boot" aria-busy="true" />;

  const { t, f } = tr;
  const notice = !state.settings.accepted;

  const openShare = (view?: ShareView) => {
    if (notice) return;
    setErrors({});
    setDraft(view ? knownDraft(view) : newDraft(state.suggest));
    loadTunnels();
  };

  // A dialog's call: true once done; a refusal shows under the field it names.
  const send = async (call: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await call();
      return true;
    } catch (e) {
      setErrors({ [e instanceof api.ApiError ? e.field : '']: api.errorText(e) });
      return false;
    } finally {
      setBusy(false);
    }
  };

  const submit = async () => {
    if (!draft || busy) return;
    const name = draft.link.trim().toLowerCase();
    if (!LINK_NAME.test(name)) {
      setErrors({ tunnel: t("Link: lowercase letters, numbers and - only.") });
      return;
    }
    if (!(await send(() => api.start(draft.target, draft.host, name, draft.access, draft.rewrite)))) return;
    setDraft(null);
    readState();
    loadAfterShare();
  };

  const openAccess = (view: ShareView) => {
    setErrors({});
    setEditing({ id: view.id, access: accessOf(view) });
  };

  const saveAccess = async () => {
    if (!editing || busy) return;
    if (!(await send(() => api.setLimits(editing.id, editing.access)))) return;
    setEditing(null);
    readState();
  };

  const copy = (link: string) =>
    copyText(link).then(() => {
      setCopied(true);
      setTimeout(() => setCopied(false), TOAST_MS);
    });

  // Saved once shown: a language whose dictionary didn't come isn't kept.
  const changeLang = (code: string) =>
    languages.choose(code).then((shown) => {
      if (shown) api.saveLang(code).catch(() => {});
    });

  return (
    <I18n.Provider value={tr}>
      <div class="app" inert={notice || draft !== null || editing !== null}>
        <Header version={state.version} />
        <main class="content">
          <p class="tn-intro">
            <WithValues
              text={f("Give a website on this computer a public https:// link on {1} — to show a client, test on your phone or receive webhooks. Free, no account, no router settings.", state.tunnel)}
              values={[state.tunnel]}
            />
          </p>
          <TunnelPanel tunnel={state.tunnel} domain={state.domain} state={tunnels} onRefresh={loadTunnels} />
          <div class="tn-h">
            <h2>{t("Your addresses")}</h2>
            <button type="button" class="btn sm primary" onClick={() => openShare()}>
              {t("Share an address")}
            </button>
          </div>
          <div class="tn-list card">
            {state.shares.length === 0 ? (
              <p class="tn-empty muted">
                <strong>{t("No addresses yet")}</strong>
                {t("Share a local address to give it a public link.")}
              </p>
            ) : (
              state.shares.map((view) => (
                <AddressRow
                  key={view.id}
                  view={view}
                  onShare={openShare}
                  onAccess={openAccess}
                  onChanged={readState}
                  onCopy={copy}
                />
              ))
            )}
          </div>
          <p class="tn-note muted">
            <WithValues
              text={f("Each one gets its own link, like {1} — the same one every time. The link works while it is shared and {2} is open. This computer has its own private tunnel key, so only you can use your links.", `https://shop.${state.tunnel}`, "DO Devovu")}
              values={[`https://shop.${state.tunnel}`, state.tunnel]}
            />
          </p>
        </main>
        <Footer docs={state.docs} company={state.company} lang={language.choice} onLang={changeLang} />
        {copied && (
          <div class="toast" role="status">
            {t("Copied")}
          </div>
        )}
      </div>
      {notice ? (
        <NoticeDialog onAccept={() => api.accept().catch(() => {}).then(readState)} />
      ) : (
        draft && (
          <ShareDialog
            draft={draft}
            errors={errors}
            tunnel={state.tunnel}
            suggest={state.suggest}
            tunnels={tunnels}
            busy={busy}
            onChange={setDraft}
            onCancel={() => setDraft(null)}
            onSubmit={submit}
          />
        )
      )}
      {editing && (
        <AccessDialog
          id={editing.id}
          access={editing.access}
          errors={errors}
          busy={busy}
          onChange={(access) => setEditing({ ...editing, access })}
          onCancel={() => setEditing(null)}
          onSubmit={saveAccess}
        />
      )}
    </I18n.Provider>
  );
}
