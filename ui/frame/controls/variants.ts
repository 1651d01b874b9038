import { cn, type ClassPart } from './cn';

export type ButtonVariant = 'default' | 'destructive' | 'outline' | 'secondary' | 'ghost' | 'link';
export type ButtonSize = 'default' | 'sm' | 'lg' | 'icon' | 'icon-sm' | 'icon-lg';
export type BadgeVariant = 'default' | 'secondary' | 'destructive' | 'outline';

/** Keyboard focus ring shared by every control. */
export const focusRing = 'outline-none focus-visible:ring-[3px] focus-visible:ring-ring/70';

// Faded alone, a primary button still reads as a lighter primary one beside an outlined button;
// without its colour it reads as off.
const buttonBase =
  'inline-flex shrink-0 items-center justify-center gap-2 whitespace-nowrap rounded-md text-sm font-medium select-none ' +
  'disabled:pointer-events-none disabled:opacity-50 disabled:grayscale disabled:shadow-none ' +
  'aria-disabled:pointer-events-none aria-disabled:opacity-50 aria-disabled:grayscale aria-disabled:shadow-none ' +
  "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4 " +
  focusRing;

const buttonVariantClasses: Record<ButtonVariant, string> = {
  default: 'bg-primary text-primary-foreground shadow-xs hover:bg-primary/90',
  destructive:
    'bg-destructive text-destructive-foreground shadow-xs hover:bg-destructive/90 focus-visible:ring-destructive/40',
  outline: 'border border-border bg-background shadow-xs hover:bg-accent hover:text-accent-foreground',
  secondary: 'bg-secondary text-secondary-foreground shadow-xs hover:bg-secondary/80',
  ghost: 'hover:bg-accent hover:text-accent-foreground',
  link: 'text-primary underline-offset-4 hover:underline',
};

const buttonSizeClasses: Record<ButtonSize, string> = {
  default: 'h-11 px-4 py-2 has-[>svg]:px-3',
  sm: 'h-9 gap-1.5 px-3 has-[>svg]:px-2.5',
  lg: 'h-12 px-6 has-[>svg]:px-4',
  icon: 'size-11',
  'icon-sm': 'size-10',
  'icon-lg': 'size-12',
};

export function buttonVariants(
  options: { variant?: ButtonVariant; size?: ButtonSize; press?: boolean } = {},
  ...extra: ClassPart[]
): string {
  const { variant = 'default', size = 'default', press = true } = options;
  return cn(buttonBase, buttonVariantClasses[variant], buttonSizeClasses[size], press && 'press', ...extra);
}

const badgeVariantClasses: Record<BadgeVariant, string> = {
  default: 'border-transparent bg-primary text-primary-foreground',
  secondary: 'border-transparent bg-secondary text-secondary-foreground',
  destructive: 'border-transparent bg-destructive text-destructive-foreground',
  outline: 'text-foreground',
};

export function badgeVariants(variant: BadgeVariant = 'default', ...extra: ClassPart[]): string {
  return cn(
    'inline-flex w-fit shrink-0 items-center justify-center gap-1 rounded-md border px-2 py-0.5 text-xs font-medium whitespace-nowrap [&>svg]:pointer-events-none [&>svg]:size-3',
    focusRing,
    badgeVariantClasses[variant],
    ...extra,
  );
}
