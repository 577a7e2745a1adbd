// What other parts add to the export menu below its formats (the Backup
// section); the menu renders it while open.

import { createContext, type ReactNode } from "react";

export const ExportMenuExtras = createContext<ReactNode>(null);
