package twin;

/** Also in libs/b.jar: a class read reaches first-level jars only, so b.jar's copy wins. */
public class Twin {
    public static String where() {
        return "libs/a.jar!inner.jar";
    }
}
