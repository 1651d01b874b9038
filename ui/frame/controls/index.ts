// Shared controls: every page builds from these.
import { Dialog as DialogPrimitive } from 'bits-ui';

export { default as Button } from './Button.svelte';
export { default as Switch } from './Switch.svelte';
export { default as Input } from './Input.svelte';
export { default as Textarea } from './Textarea.svelte';
export { default as Card } from './Card.svelte';
export { default as CardHeader } from './CardHeader.svelte';
export { default as CardTitle } from './CardTitle.svelte';
export { default as CardDescription } from './CardDescription.svelte';
export { default as CardAction } from './CardAction.svelte';
export { default as CardContent } from './CardContent.svelte';
export { default as CardFooter } from './CardFooter.svelte';
export { default as Badge } from './Badge.svelte';
export { default as Alert } from './Alert.svelte';
export { default as AlertTitle } from './AlertTitle.svelte';
export { default as AlertDescription } from './AlertDescription.svelte';
export { default as Tabs } from './Tabs.svelte';
export { default as TabsList } from './TabsList.svelte';
export { default as TabsTrigger } from './TabsTrigger.svelte';
export { default as TabsContent } from './TabsContent.svelte';
export { default as Separator } from './Separator.svelte';
export { default as DialogContent } from './DialogContent.svelte';
export { default as DialogHeader } from './DialogHeader.svelte';
export { default as DialogFooter } from './DialogFooter.svelte';
export { default as DialogTitle } from './DialogTitle.svelte';
export { default as DialogDescription } from './DialogDescription.svelte';
export { default as SheetContent } from './SheetContent.svelte';
export { default as SheetHeader } from './SheetHeader.svelte';
export { default as SheetFooter } from './SheetFooter.svelte';
export { default as SheetTitle } from './DialogTitle.svelte';
export { default as SheetDescription } from './DialogDescription.svelte';
export { default as ResponsiveDialog } from './ResponsiveDialog.svelte';
export { buttonVariants, badgeVariants, focusRing } from './variants';
export type { ButtonVariant, ButtonSize, BadgeVariant } from './variants';
export { cn } from './cn';
export { registerOverlayCloser, closeTopOverlay } from '../overlay';

/** Dialog and sheet roots, triggers and close buttons come straight from the primitive. */
export const Dialog = DialogPrimitive.Root;
export const DialogTrigger = DialogPrimitive.Trigger;
export const DialogClose = DialogPrimitive.Close;
export const Sheet = DialogPrimitive.Root;
export const SheetTrigger = DialogPrimitive.Trigger;
export const SheetClose = DialogPrimitive.Close;
