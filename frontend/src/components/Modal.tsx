import type { ComponentChildren } from 'preact';

interface Props {
  labelledBy: string;
  class?: string;
  onSubmit?: () => void;
  children: ComponentChildren;
}

// A modal dialog over a dimmed backdrop; with onSubmit its content is a form
// whose checks are the page's own.
export function Modal({ labelledBy, class: cls, onSubmit, children }: Props) {
  return (
    <div class="backdrop">
      <div class={cls ? `dialog ${cls}` : 'dialog'} role="dialog" aria-modal="true" aria-labelledby={labelledBy}>
        {onSubmit ? (
          <form
            noValidate
            onSubmit={(e) => {
              e.preventDefault();
              onSubmit();
            }}
          >
            {children}
          </form>
        ) : (
          children
        )}
      </div>
    </div>
  );
}
