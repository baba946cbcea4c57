import { useI18n } from '../i18n/context';
import { fieldValue } from '../logic/headers';
import type { Exchange, Head } from '../types';
import { BodyView } from './BodyView';
import { HeaderCompare } from './HeaderCompare';
import { ReplayActions } from './ReplayActions';

interface Props {
  id: string;
  exchange: Exchange;
  url: string;
  onCopy: (text: string) => void;
}

// The first head's Content-Type that has one.
const typeOf = (...heads: (Head | null)[]) =>
  heads.map((head) => head && fieldValue(head.fields, 'Content-Type')).find((type) => type != null) ?? undefined;

export function ExchangeView({ id, exchange: x, url, onCopy }: Props) {
  const { t } = useI18n();
  const { request, response } = x;

  return (
    <>
      <dl class="tn-facts">
        <div>
          <dt>{t("Status")}</dt>{' '}
          <dd class={`s${String(x.status)[0]}`}>{x.status}</dd>
        </div>
        <div>
          <dt>{t("Duration")}</dt>{' '}
          <dd dir="ltr">{`${x.ms} ms`}</dd>
        </div>
        <div>
          <dt>{t("Time")}</dt>{' '}
          <dd>
            <time dateTime={x.started}>{x.time}</time>
          </dd>
        </div>
        {x.visitor && (
          <div>
            <dt>{t("Visitor")}</dt>{' '}
            <dd dir="ltr">{x.visitor}</dd>
          </div>
        )}
      </dl>
      {x.replay && (
        <p class="tn-note">
          <span class="tn-mark">{t("Replayed")}</span> {t("Sent again from this window.")}
        </p>
      )}

      <ReplayActions id={id} exchange={x} url={url} onCopy={onCopy} />

      <h4>{t("Request headers")}</h4>
      <HeaderCompare
        before={request.received}
        after={request.sent}
        beforeLabel={t("As received")}
        afterLabel={t("As sent to the site")}
        missing={t("DO Devovu refused it: it never reached the site.")}
      />
      <h4>{t("Request body")}</h4>
      <BodyView body={request.body} contentType={typeOf(request.received, request.sent)} />

      <h4>{t("Response headers")}</h4>
      <HeaderCompare
        before={response.fromSite}
        after={response.toVisitor}
        beforeLabel={t("As the site sent them")}
        afterLabel={t("As the visitor got them")}
        missingBefore={t("DO Devovu answered this request itself; the site wasn't asked.")}
      />
      <h4>{t("Response body")}</h4>
      <BodyView body={response.body} contentType={typeOf(response.toVisitor, response.fromSite)} />
    </>
  );
}
