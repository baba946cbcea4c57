import type { ComponentChildren } from 'preact';

interface Props {
  labelledBy: string;
  class?: string;
  onSubmit?: () => void;
  children: ComponentChildren;
}

// A modal dialog over a dimmed backdrop; with onSubmit it is a form whose
// checks are the page's own.
export function Modal({ labelledBy, class: cls, onSubmit, children }: Props) {
  const props = {
    class: cls ? `dialog ${cls}` : 'dialog',
    role: 'dialog',
    'aria-modal': 'true',
    'aria-labelledby': labelledBy,
  } as const;
  return (
    <div class="backdrop">
      {onSubmit ? (
        <form
          {...props}
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            onSubmit();
          }}
        >
          {children}
        </form>
      ) : (
        <div {...props}>{children}</div>
      )}
    </div>
  );
}
