// The interface's entry: the frame, with the registry's tools.
import { startApp } from './frame/main';
import { extras, tools } from './registry';

startApp(tools, extras);
