import "./ui/theme.css";
import { boot } from "./app/boot";

void boot();
