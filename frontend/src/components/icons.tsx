function Icon({ paths, size = 16 }: { paths: readonly string[]; size?: number }) {
  return (
    <svg
      class="icon"
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {paths.map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}

type Props = { size?: number };

export const RefreshIcon = ({ size }: Props) => (
  <Icon size={size} paths={['M21 12a9 9 0 1 1-2.6-6.4L21 8', 'M21 3v5h-5']} />
);

export const AlertIcon = ({ size }: Props) => (
  <Icon
    size={size}
    paths={['M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z', 'M12 9v4M12 17h.01']}
  />
);

export const LinkIcon = ({ size }: Props) => (
  <Icon
    size={size}
    paths={[
      'M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.7 1.7',
      'M14 11a5 5 0 0 0-7.5-.5l-3 3a5 5 0 0 0 7 7l1.7-1.7',
    ]}
  />
);

export const ExternalIcon = ({ size }: Props) => (
  <Icon
    size={size}
    paths={['M15 3h6v6M10 14 21 3M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6']}
  />
);

export const DownloadIcon = ({ size }: Props) => <Icon size={size} paths={['M12 3v12', 'M7 10l5 5 5-5', 'M4 21h16']} />;

export const ReplayIcon = ({ size }: Props) => (
  <Icon size={size} paths={['M3 12a9 9 0 1 0 2.6-6.4L3 8', 'M3 3v5h5']} />
);

export const CloseIcon = ({ size }: Props) => <Icon size={size} paths={['M18 6 6 18', 'M6 6l12 12']} />;
