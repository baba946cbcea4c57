import type { ComponentChildren } from 'preact';
import { useI18n } from '../i18n/context';
import type { Info } from '../types';
import { AlertIcon, RefreshIcon } from './icons';
import { WithValues } from './WithValues';

export interface TunnelInfo {
  info: Info | null;
  error: string;
  loaded: boolean;
}

interface Props {
  tunnel: string;
  domain: string;
  state: TunnelInfo;
  onRefresh: () => void;
}

export function TunnelPanel({ tunnel, domain, state, onRefresh }: Props) {
  const { t, f } = useI18n();
  const { info, loaded } = state;
  const dot = info?.enabled ? 'dot on' : loaded ? 'dot off' : 'dot';
  const links = info?.tunnels ?? [];

  let body;
  if (!loaded) {
    body = <p class="muted">{t("Loading…")}</p>;
  } else if (!info) {
    body = (
      <Alert>
        <WithValues text={f("Can't reach {1} right now. Check your internet connection, then Refresh.", domain)} values={[domain]} />
      </Alert>
    );
  } else if (info.enabled) {
    body = (
      <p class="tn-figs muted">
        <span>{t("Ready · free, no account")}</span>
        <span>
          {t("Links on this computer")} <b>{`${links.length} / ${info.limit}`}</b>
        </span>
        <span>
          {t("Live now")} <b>{links.filter((l) => l.online).length}</b>
        </span>
      </p>
    );
  } else {
    body = (
      <Alert>
        <WithValues text={f("Free links are switched off on {1} right now. Try again later.", tunnel)} values={[tunnel]} />
      </Alert>
    );
  }

  return (
    <section class="tn-service card" aria-busy={loaded ? undefined : 'true'}>
      <div class="tn-service-head">
        <span class={dot} />
        <h2 dir="ltr">{tunnel}</h2>
        <span class="muted">DO Devovu</span>
        <span class="grow" />
        <button type="button" class="btn sm" onClick={onRefresh}>
          <RefreshIcon />
          {t("Refresh")}
        </button>
      </div>
      {body}
    </section>
  );
}

function Alert({ children }: { children: ComponentChildren }) {
  return (
    <div class="alert" role="alert">
      <AlertIcon size={18} />
      <span>{children}</span>
    </div>
  );
}
