import { boot } from "./app/boot";
import "./styles.css";

const container = document.getElementById("root");
if (!container) throw new Error("The page has no #root element.");
boot(container);
